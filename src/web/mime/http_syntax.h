// The HTTP code-point classes and the quoted-string reader that the WHATWG MIME Sniffing and
// Fetch Standards share (Fetch §2.2 "HTTP").
//
// Text is UTF-8 and scanned byte by byte. That gives the code-point results of the standards
// because every delimiter and every token code point is ASCII, and a UTF-8 sequence never
// contains an ASCII byte; only the quoted-string token check decodes UTF-8 (it admits
// U+0080 to U+00FF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellico::web::mime {

// https://fetch.spec.whatwg.org/#http-whitespace: LF, CR, tab, space.
[[nodiscard]] constexpr bool is_http_whitespace(char c) {
  return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

// https://mimesniff.spec.whatwg.org/#http-token-code-point
[[nodiscard]] constexpr bool is_http_token_code_point(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// True when `text` is non-empty and every code point is an HTTP token code point
// (the `token` production of RFC 9110 §5.6.2).
[[nodiscard]] bool is_http_token(std::string_view text);

// True when every code point of the UTF-8 `text` is an HTTP quoted-string token code point:
// tab, U+0020 to U+007E, or U+0080 to U+00FF
// (https://mimesniff.spec.whatwg.org/#http-quoted-string-token-code-point).
// Bytes that are not valid UTF-8 fail the check. The empty text passes.
[[nodiscard]] bool is_http_quoted_string_tokens(std::string_view text);

// https://fetch.spec.whatwg.org/#collect-an-http-quoted-string
// `position` must point at a U+0022 (") in `input`; it is left just past the closing quote
// (or at the end of input when the string is unterminated).
enum class ExtractValue { kNo, kYes };
[[nodiscard]] std::string collect_http_quoted_string(std::string_view input, std::size_t& position,
                                                     ExtractValue extract_value);

}  // namespace vellico::web::mime
