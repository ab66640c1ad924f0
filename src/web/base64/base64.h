// Base64: the RFC 4648 codec (standard alphabet, padded) and the WHATWG Infra
// forgiving-base64 decode used by data: URLs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::web::base64 {

// RFC 4648 §4, Table 1: the 64 digits, value 0 first; '=' pads.
inline constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kPad = '=';

enum class DecodeErrorKind {
  kInvalidLength,        // the text is not a whole number of 4-character quanta
  kInvalidCharacter,     // a byte outside the alphabet (whitespace included)
  kInvalidPadding,       // '=' anywhere but the last one or two places of the last quantum
  kNonZeroTrailingBits,  // the last digit before the padding carries bits the output drops
};

struct DecodeError {
  DecodeErrorKind kind;
  std::size_t offset;  // byte offset in the text (the text's length for kInvalidLength)
  std::uint8_t byte;   // the offending byte; 0 for kInvalidLength

  // An English sentence naming the fault and where it is, e.g.
  // "invalid base64 character '%' at offset 5".
  [[nodiscard]] std::string message() const;
};

// RFC 4648 §4 encoding with padding.
[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string encode(std::string_view bytes);

// Strict RFC 4648 §4 decoding: no whitespace or line breaks (§3.3), padding required (§3.2),
// and the pad bits of the last digit must be zero (§3.5), so every byte string has exactly one
// accepted text.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text);

// https://infra.spec.whatwg.org/#forgiving-base64-decode
// `data` is read one byte per code point. That is exact for the isomorphic decode of a byte
// sequence (the data: URL processor) and for UTF-8 text alike, because every code point the
// algorithm accepts is ASCII. Failure carries no detail: the standard defines none.
struct ForgivingDecodeFailure {};
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ForgivingDecodeFailure> forgiving_decode(
    std::string_view data);

}  // namespace vellico::web::base64
