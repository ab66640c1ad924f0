#include "web/mime/http_syntax.h"

#include <algorithm>

namespace vellico::web::mime {

bool is_http_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_http_token_code_point);
}

bool is_http_quoted_string_tokens(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' || (byte >= 0x20 && byte <= 0x7e)) continue;
    // U+0080 to U+00FF are the two-byte sequences C2 80 .. C3 BF.
    if ((byte == 0xc2 || byte == 0xc3) && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0xbf) {
        ++i;
        continue;
      }
    }
    return false;
  }
  return true;
}

std::string collect_http_quoted_string(std::string_view input, std::size_t& position,
                                       ExtractValue extract_value) {
  // 1. Let positionStart be position.
  const std::size_t position_start = position;
  // 2. Let value be the empty string.
  std::string value;
  // 3. Assert: the code point at position within input is U+0022 (").
  // 4. Advance position by 1.
  ++position;
  // 5. While true:
  while (true) {
    // 1. Append the result of collecting a sequence of code points that are not U+0022 (") or
    //    U+005C (\) from input, given position, to value.
    const std::size_t run_end = std::min(input.find_first_of("\"\\", position), input.size());
    value.append(input.substr(position, run_end - position));
    position = run_end;
    // 2. If position is past the end of input, then break.
    if (position >= input.size()) break;
    // 3. Let quoteOrBackslash be the code point at position within input.
    const char quote_or_backslash = input[position];
    // 4. Advance position by 1.
    ++position;
    // 5. If quoteOrBackslash is U+005C (\), then:
    if (quote_or_backslash == '\\') {
      // 1. If position is past the end of input, then append U+005C (\) to value and break.
      if (position >= input.size()) {
        value += '\\';
        break;
      }
      // 2. Append the code point at position within input to value. 3. Advance position by 1.
      // (A multi-byte code point's continuation bytes follow in the next run.)
      value += input[position];
      ++position;
    } else {
      // 6. Otherwise: assert quoteOrBackslash is U+0022 ("), and break.
      break;
    }
  }
  // 6. If extract-value is true, then return value.
  if (extract_value == ExtractValue::kYes) return value;
  // 7. Return the code points from positionStart to position, inclusive, within input.
  return std::string(input.substr(position_start, position - position_start));
}

}  // namespace vellico::web::mime
