// RFC 3339 parsing of arbitrary text; the UTC text of a parsed instant must parse back to the
// same instant.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/rfc3339/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web::rfc3339;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse(text);
  if (!parsed) return 0;
  const auto again = parse(format_utc(*parsed, Fraction::kShortest));
  if (!again || *again != to_utc(*parsed) || to_unix(*again) != to_unix(*parsed)) std::abort();
  return 0;
}
