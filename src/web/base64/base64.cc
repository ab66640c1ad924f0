#include "web/base64/base64.h"

#include <fmt/format.h>

#include <array>

#include "web/common/alphabet.h"

namespace vellico::web::base64 {
namespace {

constexpr std::size_t kQuantumChars = 4;

constexpr auto kDecode = make_digit_table(kAlphabet);

std::uint8_t digit_value(char c) {
  return kDecode[static_cast<unsigned char>(c)];
}

// Shared by both decoders: `digits` holds only alphabet characters and its length is not
// 1 mod 4. Whole quanta give three bytes; a final 2 or 3 digits give one or two.
std::vector<std::uint8_t> decode_digits(std::string_view digits) {
  std::vector<std::uint8_t> out;
  out.reserve(digits.size() / kQuantumChars * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    buffer = (buffer << 6) | digit_value(c);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  return out;
}

std::string printable(std::uint8_t byte) {
  if (byte >= 0x21 && byte <= 0x7e) return fmt::format("'{}'", static_cast<char>(byte));
  return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

std::string DecodeError::message() const {
  switch (kind) {
    case DecodeErrorKind::kInvalidLength:
      return fmt::format("invalid base64 length {} (must be a multiple of 4)", offset);
    case DecodeErrorKind::kInvalidCharacter:
      return fmt::format("invalid base64 character {} at offset {}", printable(byte), offset);
    case DecodeErrorKind::kInvalidPadding:
      return fmt::format("invalid base64 padding at offset {}", offset);
    case DecodeErrorKind::kNonZeroTrailingBits:
      return fmt::format("invalid last base64 character {} at offset {} (non-zero trailing bits)",
                         printable(byte), offset);
  }
  return "invalid base64";
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * kQuantumChars);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 0x3f];
    out += kAlphabet[(v >> 6) & 0x3f];
    out += kAlphabet[v & 0x3f];
  }
  // RFC 4648 §4 cases (2) and (3): a final 8 or 16 bits, padded to a full quantum.
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 0x3f];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3f] : kPad;
    out += kPad;
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text) {
  if (text.size() % kQuantumChars != 0) {
    return std::unexpected(DecodeError{DecodeErrorKind::kInvalidLength, text.size(), 0});
  }
  // At most two pad characters, only at the very end; a third one ("A===") is then met as a
  // misplaced pad by the loop below.
  std::size_t digits = text.size();
  for (int pads = 0; pads < 2 && digits > 0 && text[digits - 1] == kPad; ++pads) --digits;
  for (std::size_t i = 0; i < digits; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == kPad)
      return std::unexpected(DecodeError{DecodeErrorKind::kInvalidPadding, i, byte});
    if (digit_value(text[i]) == kNotADigit) {
      return std::unexpected(DecodeError{DecodeErrorKind::kInvalidCharacter, i, byte});
    }
  }
  // RFC 4648 §3.5: with padding, the unused low bits of the last digit must be zero.
  if (digits != text.size()) {
    const std::uint8_t last = digit_value(text[digits - 1]);
    const std::uint8_t unused_mask = digits % kQuantumChars == 2 ? 0x0f : 0x03;
    if ((last & unused_mask) != 0) {
      return std::unexpected(DecodeError{DecodeErrorKind::kNonZeroTrailingBits, digits - 1,
                                         static_cast<std::uint8_t>(text[digits - 1])});
    }
  }
  return decode_digits(text.substr(0, digits));
}

// https://infra.spec.whatwg.org/#forgiving-base64-decode
std::expected<std::vector<std::uint8_t>, ForgivingDecodeFailure> forgiving_decode(
    std::string_view data) {
  // 1. Remove all ASCII whitespace from data.
  std::string stripped;
  stripped.reserve(data.size());
  for (const char c : data) {
    if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') stripped += c;
  }
  std::string_view digits = stripped;
  // 2. If data's length divides by 4 leaving no remainder, then: if data ends with one or two
  //    U+003D (=) code points, then remove them from data.
  if (digits.size() % kQuantumChars == 0) {
    for (int pads = 0; pads < 2 && !digits.empty() && digits.back() == kPad; ++pads) {
      digits.remove_suffix(1);
    }
  }
  // 3. If data's length divides by 4 leaving a remainder of 1, return failure.
  if (digits.size() % kQuantumChars == 1) return std::unexpected(ForgivingDecodeFailure{});
  // 4. If data contains a code point that is not one of U+002B (+), U+002F (/), ASCII
  //    alphanumeric, then return failure.
  for (const char c : digits) {
    if (digit_value(c) == kNotADigit) return std::unexpected(ForgivingDecodeFailure{});
  }
  // 5.-10. Six bits per digit; a final 12 or 18 bits drop their last 4 or 2.
  return decode_digits(digits);
}

}  // namespace vellico::web::base64
