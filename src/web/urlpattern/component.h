// One compiled URLPattern component: its pattern string, its regular expression (PCRE2) and
// its group names. Compiled once, matched many times; a Component is immutable after
// compile() and may be matched from several threads at once.
// URLPattern Standard: https://urlpattern.spec.whatwg.org/#component
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/urlpattern/error.h"
#include "web/urlpattern/pattern_parser.h"

namespace vellico::web::urlpattern {

// Limits on one match, so that a hostile URL cannot make a pattern with several wildcards
// backtrack without end (PCRE2's own defaults are 10,000,000 and effectively unbounded depth).
// A real URL component matches in a few hundred steps.
inline constexpr std::uint32_t kMatchLimit = 1'000'000;
inline constexpr std::uint32_t kDepthLimit = 10'000;

// The groups of one component's match, in the order of the component's name list; a group
// that did not participate is nullopt (undefined in the standard).
using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
struct RegexpAndNames {
  std::string regexp;
  std::vector<std::string> names;
};
[[nodiscard]] RegexpAndNames generate_regexp_and_name_list(const std::vector<Part>& parts,
                                                           const PatternOptions& options);

class Component {
 public:
  // https://urlpattern.spec.whatwg.org/#compile-a-component
  [[nodiscard]] static std::expected<Component, Error> compile(std::string_view input,
                                                               const EncodingCallback& encode,
                                                               const PatternOptions& options);
  // Compiles an already parsed part list.
  [[nodiscard]] static std::expected<Component, Error> compile_parts(const std::vector<Part>& parts,
                                                                     const PatternOptions& options);

  [[nodiscard]] const std::string& pattern_string() const { return pattern_string_; }
  [[nodiscard]] bool has_regexp_groups() const { return has_regexp_groups_; }

  // Whether `input` matches; kMatchLimit when the limits stopped the match.
  [[nodiscard]] std::expected<bool, Error> test(std::string_view input) const;
  // The groups of the match, nullopt when there is none.
  [[nodiscard]] std::expected<std::optional<Groups>, Error> exec(std::string_view input) const;

  // test() without the fixed-text and "*" shortcuts: always the regular expression.
  [[nodiscard]] std::expected<bool, Error> test_regexp_for_testing(std::string_view input) const;

  // The regular expression, for tests and diagnostics.
  [[nodiscard]] const std::string& regexp_source() const { return regexp_source_; }

 private:
  // OPTIMIZATION: the two shapes that make up most real patterns are matched without the
  // regular expression; the results equal the regular expression's (unit-tested).
  enum class Shape : std::uint8_t {
    kRegexp,    // anything else
    kFixed,     // only fixed text without modifiers, case-sensitive: compare bytes
    kAnything,  // exactly one unmodified "*": every input without a line terminator
  };

  struct Code;  // the PCRE2 code, shared between copies (it is never modified)

  std::string pattern_string_;
  std::string regexp_source_;
  std::vector<std::string> names_;
  std::vector<bool> empty_is_undefined_;  // per name: an optional group without affixes
  std::shared_ptr<const Code> code_;
  std::string fixed_text_;
  Shape shape_ = Shape::kRegexp;
  bool has_regexp_groups_ = false;
};

}  // namespace vellico::web::urlpattern
