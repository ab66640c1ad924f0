/*
 * Turns bytes into percent-encoded text and back. The encoders append to a string: well-formed
 * UTF-8 is read in place, other input is repaired into a temporary copy first, and each byte is
 * then copied, written as "+" or escaped. The input must not be a view into that output string,
 * since appending can reallocate it. Decoding makes one pass and does not check that its result is
 * UTF-8.
 */
#include "web/url/percent_encoding.h"

#include "web/url/unicode.h"

namespace vellico::web::url {
namespace {

constexpr std::string_view kUpperHex = "0123456789ABCDEF";

// Encodes bytes of well-formed UTF-8; every non-ASCII byte is in every set.
void encode_valid(std::string& out, std::string_view input, const PercentEncodeSet& set,
                  SpaceAsPlus space_as_plus) {
  for (char c : input) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Tested before the set, because a set that holds the space would otherwise turn it into
    // "%20".
    if (space_as_plus == SpaceAsPlus::kYes && c == ' ') {
      out += '+';
    } else if (set.contains(byte)) {
      append_percent_encoded_byte(out, byte);
    } else {
      out += c;
    }
  }
}

}  // namespace

void append_percent_encoded_byte(std::string& out, std::uint8_t byte) {
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0xF];
}

void utf8_percent_encode_append(std::string& out, std::string_view input,
                                const PercentEncodeSet& set, SpaceAsPlus space_as_plus) {
  if (is_valid_utf8(input)) {
    encode_valid(out, input, set, space_as_plus);
  } else {
    encode_valid(out, repair_utf8(input), set, space_as_plus);
  }
}

std::string utf8_percent_encode(std::string_view input, const PercentEncodeSet& set,
                                SpaceAsPlus space_as_plus) {
  std::string out;
  out.reserve(input.size());
  utf8_percent_encode_append(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  // 1-3. For each byte: a "%" followed by two hex digits becomes their value.
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A "%" without two hex digits after it stays as it is, so "%4" and "%zz" come back unchanged.
    // Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
    if (input[i] == '%' && i + 2 < input.size() && hex_digit_value(input[i + 1]) >= 0 &&
        hex_digit_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace vellico::web::url
