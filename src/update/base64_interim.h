// Standard base64 (RFC 4648 section 4) decoding for the minisign texts, until the shared
// codec in web/ is available.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::update::detail {

// Strict: padding required, no whitespace, trailing bits must be zero.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64_decode(
    std::string_view text);

}  // namespace vellico::update::detail
