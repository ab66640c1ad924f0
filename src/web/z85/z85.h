// Z85, the ZeroMQ base-85 encoding (ZeroMQ RFC 32/Z85).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::web::z85 {

// The 85 digits, value 0 first.
inline constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Encodes `bytes`, whose length must be a multiple of 4 (Z85 frames are 4 bytes), as
// 5 characters per frame. Returns an empty optional-like error for other lengths.
[[nodiscard]] std::expected<std::string, std::string> encode(std::span<const std::uint8_t> bytes);

// Decodes Z85 text whose length is a multiple of 5.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

}  // namespace vellico::web::z85
