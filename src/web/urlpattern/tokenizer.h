// The pattern-string tokenizer.
// URLPattern Standard, section 2.1: https://urlpattern.spec.whatwg.org/#tokenizers
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "web/urlpattern/error.h"

namespace vellico::web::urlpattern {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType : std::uint8_t {
  kOpen,           // "{"
  kClose,          // "}"
  kRegexp,         // "(...)"
  kName,           // ":name"
  kChar,           // any other code point
  kEscapedChar,    // "\" and the code point after it
  kOtherModifier,  // "?" or "+"
  kAsterisk,       // "*"
  kEnd,
  kInvalidChar,  // lenient policy only: what the strict policy rejects
};

// `index` is the byte offset in the input where the token starts; `value` views the input.
struct Token {
  TokenType type = TokenType::kInvalidChar;
  std::size_t index = 0;
  std::string_view value;
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy : bool { kStrict, kLenient };

// https://urlpattern.spec.whatwg.org/#tokenize
// `input` must be valid UTF-8 and outlive the tokens. The last token is always kEnd.
[[nodiscard]] std::expected<std::vector<Token>, Error> tokenize(std::string_view input,
                                                                TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
[[nodiscard]] bool is_valid_name_code_point(char32_t code_point, bool first);

// Decodes the code point of valid UTF-8 at `input[index]`; `length` receives its byte count.
[[nodiscard]] char32_t decode_code_point(std::string_view input, std::size_t index,
                                         std::size_t& length);

}  // namespace vellico::web::urlpattern
