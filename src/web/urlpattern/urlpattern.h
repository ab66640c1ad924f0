// URLPattern: matching URLs against patterns such as "https://example.com/books/:id".
// WHATWG URLPattern Standard: https://urlpattern.spec.whatwg.org/
//
//   auto pattern = vellico::web::urlpattern::UrlPattern::create("https://example.com/b/:id");
//   if (pattern && pattern->test(url)) ...
//   auto result = pattern->exec(url);  // result->pathname.groups == {{"id", "42"}}
//
// A UrlPattern is compiled once and immutable; copies share the compiled expressions, and
// test/exec may run on several threads at once. Matching is bounded (kMatchLimit, kDepthLimit
// in component.h): a match stopped at a limit is "no match" for test and exec, and an error
// for try_test, which is the one to use where a missed match would let something through
// (deny lists).
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "web/url/url.h"
#include "web/urlpattern/component.h"
#include "web/urlpattern/error.h"
#include "web/urlpattern/init.h"

namespace vellico::web::urlpattern {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct Options {
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct ComponentResult {
  std::string input;
  Groups groups;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct Result {
  std::vector<std::variant<std::string, UrlPatternInit>> inputs;
  ComponentResult protocol;
  ComponentResult username;
  ComponentResult password;
  ComponentResult hostname;
  ComponentResult port;
  ComponentResult pathname;
  ComponentResult search;
  ComponentResult hash;
};

class UrlPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#urlpattern-create from a constructor string, with an
  // optional base URL (without one the string must name a protocol).
  [[nodiscard]] static std::expected<UrlPattern, Error> create(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
      Options options = {});
  // ... and from a URLPatternInit (its base_url member plays the base URL's part).
  [[nodiscard]] static std::expected<UrlPattern, Error> create(const UrlPatternInit& input,
                                                               Options options = {});

  // The components' pattern strings (the URLPattern getters).
  [[nodiscard]] const std::string& protocol() const { return component(ComponentName::kProtocol); }
  [[nodiscard]] const std::string& username() const { return component(ComponentName::kUsername); }
  [[nodiscard]] const std::string& password() const { return component(ComponentName::kPassword); }
  [[nodiscard]] const std::string& hostname() const { return component(ComponentName::kHostname); }
  [[nodiscard]] const std::string& port() const { return component(ComponentName::kPort); }
  [[nodiscard]] const std::string& pathname() const { return component(ComponentName::kPathname); }
  [[nodiscard]] const std::string& search() const { return component(ComponentName::kSearch); }
  [[nodiscard]] const std::string& hash() const { return component(ComponentName::kHash); }
  [[nodiscard]] const std::string& component(ComponentName name) const {
    return components_[static_cast<std::size_t>(name)].pattern_string();
  }
  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-hasregexpgroups
  [[nodiscard]] bool has_regexp_groups() const;

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-test against a parsed URL.
  [[nodiscard]] bool test(const url::Url& input) const;
  // The same, with a match stopped at a limit reported as Error::kMatchLimit.
  [[nodiscard]] std::expected<bool, Error> try_test(const url::Url& input) const;
  // Against a URL string, parsed against `base_url` when given; false when it does not parse.
  [[nodiscard]] bool test(std::string_view input,
                          std::optional<std::string_view> base_url = std::nullopt) const;
  // Against a URLPatternInit; passing a base URL with one is an error (kBaseUrlWithInit).
  [[nodiscard]] std::expected<bool, Error> test(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec: nullopt when there is no match.
  [[nodiscard]] std::optional<Result> exec(const url::Url& input) const;
  [[nodiscard]] std::optional<Result> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  [[nodiscard]] std::expected<std::optional<Result>, Error> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

 private:
  using Values = std::array<std::string_view, kComponentCount>;

  UrlPattern() = default;
  [[nodiscard]] std::expected<bool, Error> test_values(const Values& values) const;
  [[nodiscard]] std::optional<Result> exec_values(const Values& values) const;

  std::array<Component, kComponentCount> components_;
};

// The widening that the access grants and the fetch scope apply to their pattern strings
// before compiling: a pathname that is absent, empty or "/" and a search or hash that is
// absent or empty become "*", so "https://example.com" and "https://example.com/" match every
// path, query and fragment of that host.
void widen_components(UrlPatternInit& init);

// A constructor string (no base URL) widened as above and compiled with the default options:
// the compiled form of an access-grant or fetch-scope pattern.
[[nodiscard]] std::expected<UrlPattern, Error> compile_widened(std::string_view pattern);

}  // namespace vellico::web::urlpattern
