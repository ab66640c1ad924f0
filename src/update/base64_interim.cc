/*
 * Decodes base64 four characters at a time through a lookup table built at compile time. A group
 * gathers 24 bits and yields three bytes, fewer in a padded last group. A bad length, a foreign
 * symbol or a leftover bit ends the call with an error text, and the bytes decoded so far are
 * dropped.
 */
#include "update/base64_interim.h"

#include <fmt/core.h>

#include <array>

namespace vellico::update::detail {
namespace {

constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto kTable = make_table();

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::unexpected(fmt::format("Invalid input length: {}", text.size()));
  std::size_t padding = 0;
  // A non-empty text has at least four characters here, so the second-last one exists. Padding
  // never counts above 2: in "A===" the "=" at offset 1 goes through the table and is refused.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t quad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (last && j >= 4 - padding) {
        quad <<= 6;
        continue;
      }
      const std::uint8_t v = kTable[static_cast<unsigned char>(c)];
      if (v == kInvalid)
        return std::unexpected(fmt::format("Invalid symbol {}, offset {}.",
                                           static_cast<int>(static_cast<unsigned char>(c)), i + j));
      quad = (quad << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(quad >> 16));
    if (!last || padding < 2) out.push_back(static_cast<std::uint8_t>(quad >> 8));
    if (!last || padding < 1) out.push_back(static_cast<std::uint8_t>(quad));
    // "QQ==" gathers 0x410000 and yields the byte 0x41. "QR==" gathers 0x411000, whose low 16 bits
    // are not zero, so it is refused at offset 1, the "R".
    if (last && ((padding == 1 && (quad & 0xff) != 0) || (padding == 2 && (quad & 0xffff) != 0))) {
      return std::unexpected(fmt::format("Invalid last symbol, offset {}.", i + 3 - padding));
    }
  }
  return out;
}

}  // namespace vellico::update::detail
