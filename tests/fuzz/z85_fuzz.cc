// Z85 decode of arbitrary text; whatever decodes must encode back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/z85/z85.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = vellico::web::z85::decode(text);
  if (bytes) {
    auto again = vellico::web::z85::encode(*bytes);
    if (!again || *again != text) std::abort();
  }
  return 0;
}
