#include "web/url/unicode.h"

#include <cstdint>

namespace vellico::web::url {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `pos`, or 0 with `*consumed` set to the length of
// the maximal ill-formed subsequence (at least 1), as the Encoding Standard's decoder defines it.
std::size_t sequence_length(std::string_view bytes, std::size_t pos, std::size_t* consumed) {
  const auto lead = static_cast<std::uint8_t>(bytes[pos]);
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    *consumed = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= needed; ++i) {
    if (pos + i >= bytes.size()) break;
    const auto byte = static_cast<std::uint8_t>(bytes[pos + i]);
    if (byte < lower || byte > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  if (i == needed + 1) return i;
  *consumed = i;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // OPTIMIZATION: skip ASCII runs without the full decoder.
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, pos, &consumed);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, pos, &consumed);
    if (length == 0) {
      out += kReplacementCharacter;
      pos += consumed;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace vellico::web::url
