// Base64 on arbitrary input: strict decode must invert encode exactly, and forgiving decode
// must agree with strict decode wherever strict decode succeeds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "web/base64/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web::base64;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto strict = decode(text)) {
    if (encode(*strict) != text) std::abort();
    const auto forgiving = forgiving_decode(text);
    if (!forgiving || *forgiving != *strict) std::abort();
  }
  const auto round = decode(encode(std::span(data, size)));
  if (!round || !std::equal(round->begin(), round->end(), data, data + size)) std::abort();
  return 0;
}
