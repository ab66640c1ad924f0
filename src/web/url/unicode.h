// UTF-8 helpers shared by the URL parser: the URL Standard works on scalar value strings,
// and this code works on UTF-8 bytes, so ill-formed input is repaired first.
#pragma once

#include <string>
#include <string_view>

namespace vellico::web::url {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The Encoding Standard's "UTF-8 decode without BOM" followed by UTF-8 encode: every maximal
// ill-formed subsequence becomes U+FFFD. A leading BOM is kept, as the decoder "without BOM"
// does. Valid input comes back unchanged.
[[nodiscard]] std::string repair_utf8(std::string_view bytes);

}  // namespace vellico::web::url
