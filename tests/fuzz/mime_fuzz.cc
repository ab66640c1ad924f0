// MIME type parsing of arbitrary text; a serialization must parse back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/mime/mime_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web::mime;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse(text);
  if (!parsed) return 0;
  const std::string serialized = serialize(*parsed);
  const auto again = parse(serialized);
  if (!again || *again != *parsed || serialize(*again) != serialized) std::abort();
  return 0;
}
