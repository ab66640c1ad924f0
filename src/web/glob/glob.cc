// Glob matching: a single pass with backtracking to the last "*" only. A later "*" makes the
// earlier ones irrelevant (whatever they matched, the rest must match after the later one),
// so remembering the last star suffices and no input can make the matcher recurse or go
// exponential.
#include "web/glob/glob.h"

#include <cstddef>
#include <cstdint>

namespace vellico::web::glob {

namespace {

constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);

// The code point at text[i] and its length in bytes; an ill-formed byte is itself (one byte).
char32_t next_code_point(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t count = 1;
  char32_t value = lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    value = lead & 0x07u;
  }
  if (count == 1 || i + count > text.size()) {
    length = 1;
    return lead;
  }
  for (std::size_t k = 1; k < count; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if ((byte & 0xC0u) != 0x80u) {
      length = 1;
      return lead;
    }
    value = (value << 6) | (byte & 0x3Fu);
  }
  length = count;
  return value;
}

// Matches the class starting at pattern[p] == '[' against code point `c`. Returns the index
// after the closing "]", or kNoStar when the "[" opens no class; `matched` receives the result.
std::size_t match_class(std::string_view pattern, std::size_t p, char32_t c, bool& matched) {
  std::size_t i = p + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) {
      matched = found != negated;
      return i + 1;
    }
    first = false;
    std::size_t length = 0;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const char32_t low = next_code_point(pattern, i, length);
    i += length;
    char32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      high = next_code_point(pattern, i, length);
      i += length;
    }
    if (low <= c && c <= high) found = true;
  }
  return kNoStar;
}

}  // namespace

bool matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = kNoStar;  // pattern index just after the last "*"
  std::size_t star_t = 0;        // text index that "*" has consumed up to
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      std::size_t length = 0;
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        (void)next_code_point(text, t, length);
        t += length;
        ++p;
        continue;
      }
      bool literal = true;
      if (pc == '[') {
        const char32_t c = next_code_point(text, t, length);
        bool matched = false;
        const std::size_t end = match_class(pattern, p, c, matched);
        if (end != kNoStar) {
          literal = false;
          if (matched) {
            p = end;
            t += length;
            continue;
          }
        }
      }
      if (literal) {
        std::size_t lp = p;
        if (pc == '\\' && p + 1 < pattern.size()) ++lp;
        if (pattern[lp] == text[t]) {
          p = lp + 1;
          ++t;
          continue;
        }
      }
    }
    // Mismatch: let the last "*" swallow one more character and retry after it.
    if (star_p == kNoStar) return false;
    std::size_t length = 0;
    (void)next_code_point(text, star_t, length);
    star_t += length;
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vellico::web::glob
