// Pattern strings: the parser from tokens to a part list, and the two serializations of a part
// list (back to a pattern string, and the escaping helpers the regular expression needs).
// URLPattern Standard, section 2: https://urlpattern.spec.whatwg.org/#pattern-strings
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/urlpattern/error.h"

namespace vellico::web::urlpattern {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType : std::uint8_t { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier : std::uint8_t { kNone, kOptional, kZeroOrMore, kOneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp of a kRegexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options: the delimiter and prefix code points are ASCII
// here ('\0' for none), which is all the standard uses.
struct PatternOptions {
  char delimiter = '\0';
  char prefix = '\0';
  bool ignore_case = false;
};

inline constexpr PatternOptions kDefaultOptions{};
inline constexpr PatternOptions kHostnameOptions{.delimiter = '.'};
inline constexpr PatternOptions kPathnameOptions{.delimiter = '/', .prefix = '/'};

// https://urlpattern.spec.whatwg.org/#encoding-callback: canonicalizes fixed text.
using EncodingCallback = std::function<std::expected<std::string, Error>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string (input: valid UTF-8)
[[nodiscard]] std::expected<std::vector<Part>, Error> parse_pattern_string(
    std::string_view input, const PatternOptions& options, const EncodingCallback& encode);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
[[nodiscard]] std::string generate_pattern_string(const std::vector<Part>& parts,
                                                  const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
[[nodiscard]] std::string generate_segment_wildcard_regexp(const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view kFullWildcardRegexp = ".*";

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
[[nodiscard]] std::string escape_pattern_string(std::string_view input);
// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
[[nodiscard]] std::string escape_regexp_string(std::string_view input);
// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
[[nodiscard]] std::string_view modifier_to_string(PartModifier modifier);

}  // namespace vellico::web::urlpattern
