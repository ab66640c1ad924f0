/*
 * Converts between bytes and Z85 text frame by frame, treating four bytes as one big-endian 32-bit
 * number written as five base-85 digits. Both directions check the total length first and add no
 * padding, and empty input gives empty output. The decoding table is built from the alphabet that
 * the encoder indexes, which keeps the two in step.
 */
#include "web/z85/z85.h"

#include <array>

#include "web/common/alphabet.h"

namespace vellico::web::z85 {
namespace {

constexpr std::size_t kFrameBytes = 4;
constexpr std::size_t kFrameChars = 5;

constexpr auto kDecode = make_digit_table(kAlphabet);

}  // namespace

std::expected<std::string, std::string> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % kFrameBytes != 0) {
    return std::unexpected("Z85 input length must be a multiple of 4");
  }
  std::string out(bytes.size() / kFrameBytes * kFrameChars, '\0');
  for (std::size_t frame = 0; frame < bytes.size() / kFrameBytes; ++frame) {
    const auto* b = bytes.data() + frame * kFrameBytes;
    std::uint32_t value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                          (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    // Most significant digit first: fill the frame from its end.
    for (std::size_t i = kFrameChars; i-- > 0;) {
      // Bytes 00 00 00 56 make 86: the last character gets 86 % 85 = 1, the one before it 1,
      // giving "00011".
      out[frame * kFrameChars + i] = kAlphabet[value % 85];
      value /= 85;
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  if (text.size() % kFrameChars != 0) {
    return std::unexpected("Z85 text length must be a multiple of 5");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / kFrameChars * kFrameBytes);
  for (std::size_t frame = 0; frame < text.size() / kFrameChars; ++frame) {
    // Needs 64 bits: five digits reach 85^5 - 1 = 4437053124, above the 32-bit maximum of
    // 4294967295 checked below.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kFrameChars; ++i) {
      const std::uint8_t digit = kDecode[static_cast<unsigned char>(text[frame * kFrameChars + i])];
      if (digit == kNotADigit) return std::unexpected("invalid Z85 character");
      value = value * 85 + digit;
    }
    if (value > 0xffffffffu) return std::unexpected("Z85 frame out of range");
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return out;
}

}  // namespace vellico::web::z85
