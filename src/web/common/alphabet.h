// Reverse lookup tables for the digit alphabets of the base-N encodings (base64, Z85).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vellico::web {

// Marks a byte that is not a digit of the alphabet.
inline constexpr std::uint8_t kNotADigit = 0xff;

// byte → digit value, kNotADigit for bytes outside `alphabet` (at most 255 digits).
constexpr std::array<std::uint8_t, 256> make_digit_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotADigit);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

}  // namespace vellico::web
