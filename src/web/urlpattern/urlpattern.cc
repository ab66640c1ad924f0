// The URLPattern class: creation from a constructor string or a URLPatternInit, and matching.
// URLPattern Standard, section 1: https://urlpattern.spec.whatwg.org/#urlpattern-class
#include "web/urlpattern/urlpattern.h"

#include <algorithm>

#include "web/url/unicode.h"
#include "web/urlpattern/canonicalize.h"
#include "web/urlpattern/constructor_string_parser.h"

namespace vellico::web::urlpattern {

// The return after the switch serves values outside the listed enumerators.
std::string_view to_string(Error error) {
  switch (error) {
    case Error::kInvalidPattern:
      return "invalid pattern";
    case Error::kDuplicateName:
      return "duplicate group name";
    case Error::kInvalidRegexp:
      return "invalid regular expression";
    case Error::kInvalidComponent:
      return "invalid URL component";
    case Error::kInvalidBaseUrl:
      return "invalid base URL";
    case Error::kMissingProtocol:
      return "relative pattern without a base URL";
    case Error::kBaseUrlWithInit:
      return "base URL given with a URLPatternInit";
    case Error::kMatchLimit:
      return "match limit exceeded";
  }
  return "unknown error";
}

namespace {

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // Makes input[1] readable below; a lone "[" is therefore not taken for an address. The accepted
  // openings are "[", "{[" and "\[".
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// The hostname component, with the IPv4 reconciliation of canonicalize_hostname_fragment: a
// pattern that has a wildcard or a group keeps its fixed fragments literal.
std::expected<Component, Error> compile_hostname(std::string_view input) {
  if (hostname_pattern_is_ipv6_address(input)) {
    return Component::compile(input, canonicalize_ipv6_hostname, kHostnameOptions);
  }
  // This first parse decides which canonicalization applies. "*.example.com" has a wildcard part,
  // so its parts are compiled as they are; "example.com" is all fixed text and is compiled again
  // from the string with canonicalize_hostname. Only the part type counts, not its modifier. A
  // failed parse also falls through, so the caller sees the result of the second compilation.
  auto parts = parse_pattern_string(input, kHostnameOptions, canonicalize_hostname_fragment);
  if (parts && std::ranges::any_of(
                   *parts, [](const Part& part) { return part.type != PartType::kFixedText; })) {
    return Component::compile_parts(*parts, kHostnameOptions);
  }
  return Component::compile(input, canonicalize_hostname, kHostnameOptions);
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool matches_special_scheme(const Component& protocol) {
  // Tries the compiled protocol on each scheme name, so a pattern such as "http{s}?" or "*" counts
  // as special too. A match that ends in an error counts as no match.
  return std::ranges::any_of(
      std::array<std::string_view, 6>{"ftp", "file", "http", "https", "ws", "wss"},
      [&](std::string_view scheme) {
        auto matched = protocol.test(scheme);
        return matched && *matched;
      });
}

// Works on a copy and leaves absent members absent, since absence has a meaning of its own later
// on. The tokenizer relies on valid UTF-8, so this has to run before any pattern is parsed.
// base_url is not one of the components and needs its own step.
UrlPatternInit repaired(const UrlPatternInit& init) {
  UrlPatternInit result = init;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    auto& slot = member(result, static_cast<ComponentName>(i));
    if (slot) *slot = url::repair_utf8(*slot);
  }
  if (result.base_url) *result.base_url = url::repair_utf8(*result.base_url);
  return result;
}

}  // namespace

std::expected<UrlPattern, Error> UrlPattern::create(std::string_view input,
                                                    std::optional<std::string_view> base_url,
                                                    Options options) {
  const std::string text = url::repair_utf8(input);
  auto init = parse_constructor_string(text);
  if (!init) return std::unexpected(init.error());
  // The protocol may be missing only when a base URL is there to supply it. The base is not parsed
  // here but handed on as the init's base_url member.
  if (!base_url && !init->protocol) return std::unexpected(Error::kMissingProtocol);
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

// https://urlpattern.spec.whatwg.org/#urlpattern-create
std::expected<UrlPattern, Error> UrlPattern::create(const UrlPatternInit& input, Options options) {
  auto processed = process_init(repaired(input), InitType::kPattern);
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& init = *processed;
  // Members still absent after processing match anything. This has to come before the code below,
  // which dereferences them without a check.
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    auto& slot = member(init, static_cast<ComponentName>(i));
    if (!slot) slot = "*";
  }
  // Under the URL Standard a parsed URL has an empty port when it uses its scheme's default, so a
  // pattern with protocol "https" and port "443" could not match unless its port were emptied as
  // well.
  if (is_special_scheme(*init.protocol)) {
    const auto port = url::default_port(*init.protocol);
    if (port && *init.port == std::to_string(*port)) init.port = "";
  }

  UrlPattern pattern;
  // Takes the result by value and moves from that copy, so `compiled` still holds its error for
  // the return statement after a failed call.
  auto set = [&](ComponentName name, std::expected<Component, Error> compiled) -> bool {
    if (!compiled) return false;
    pattern.components_[static_cast<std::size_t>(name)] = std::move(*compiled);
    return true;
  };
  std::expected<Component, Error> compiled =
      Component::compile(*init.protocol, canonicalize_protocol, kDefaultOptions);
  if (!set(ComponentName::kProtocol, compiled)) return std::unexpected(compiled.error());
  compiled = Component::compile(*init.username, canonicalize_username, kDefaultOptions);
  if (!set(ComponentName::kUsername, compiled)) return std::unexpected(compiled.error());
  compiled = Component::compile(*init.password, canonicalize_password, kDefaultOptions);
  if (!set(ComponentName::kPassword, compiled)) return std::unexpected(compiled.error());
  compiled = compile_hostname(*init.hostname);
  if (!set(ComponentName::kHostname, compiled)) return std::unexpected(compiled.error());
  compiled = Component::compile(
      *init.port, [](std::string_view value) { return canonicalize_port(value); }, kDefaultOptions);
  if (!set(ComponentName::kPort, compiled)) return std::unexpected(compiled.error());

  // ignore_case reaches only the pathname, search and hash; the components compiled above keep
  // their options without it.
  PatternOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // Needs the protocol component stored above, so the protocol must be compiled before the
  // pathname. With a special scheme "/" is delimiter and prefix, and ":id" in "/books/:id" stops
  // at the next slash; otherwise the pathname is opaque text without a delimiter. A protocol of
  // "*" takes the first branch.
  if (matches_special_scheme(pattern.components_[0])) {
    PatternOptions path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    compiled = Component::compile(*init.pathname, canonicalize_pathname, path_options);
  } else {
    compiled = Component::compile(*init.pathname, canonicalize_opaque_pathname, compile_options);
  }
  if (!set(ComponentName::kPathname, compiled)) return std::unexpected(compiled.error());
  compiled = Component::compile(*init.search, canonicalize_search, compile_options);
  if (!set(ComponentName::kSearch, compiled)) return std::unexpected(compiled.error());
  compiled = Component::compile(*init.hash, canonicalize_hash, compile_options);
  if (!set(ComponentName::kHash, compiled)) return std::unexpected(compiled.error());
  return pattern;
}

bool UrlPattern::has_regexp_groups() const {
  return std::ranges::any_of(
      components_, [](const Component& component) { return component.has_regexp_groups(); });
}

namespace {

// https://urlpattern.spec.whatwg.org/#url-pattern-match, step "Set protocol to url's scheme"
// and the seven steps after it.
std::array<std::string_view, kComponentCount> values_of(const url::Url& url) {
  // The order must be that of ComponentName, because test_values and exec_values pair these
  // entries with components_ by index. An absent query or fragment becomes an empty string, so it
  // matches just like an empty one. The entries are views, so `url` has to outlive them.
  return {url.scheme(),
          url.username(),
          url.password(),
          url.hostname(),
          url.port(),
          url.pathname(),
          url.query().value_or(std::string_view()),
          url.fragment().value_or(std::string_view())};
}

std::array<std::string_view, kComponentCount> values_of(const UrlPatternInit& init) {
  std::array<std::string_view, kComponentCount> values;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    // Dereferences without a check: the init must have all its members set, which the empty
    // defaults in process_input provide for.
    values[i] = *member(init, static_cast<ComponentName>(i));
  }
  return values;
}

// The input string parsed against the optional base, as the match algorithm does.
std::optional<url::Url> parse_input(std::string_view input, std::optional<std::string_view> base) {
  std::optional<url::Url> base_url;
  // A base that does not parse fails the whole call, even when `input` is an absolute URL that
  // would not need it.
  if (base) {
    auto parsed = url::parse(*base);
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
  }
  auto parsed = url::parse(input, base_url ? &*base_url : nullptr);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The input in "url" mode, every component starting out empty.
std::expected<UrlPatternInit, Error> process_input(const UrlPatternInit& input) {
  std::array<std::optional<std::string_view>, kComponentCount> defaults;
  // Members missing from the input are matched as empty text, whereas create() turns members
  // missing from a pattern into "*".
  defaults.fill(std::string_view());
  return process_init(repaired(input), InitType::kUrl, defaults);
}

}  // namespace

// Stops at the first component that does not match, so an error is reported only if the components
// before it all matched. A limit hit in a later component cannot change an answer that is already
// false.
std::expected<bool, Error> UrlPattern::test_values(const Values& values) const {
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    auto matched = components_[i].test(values[i]);
    if (!matched) return std::unexpected(matched.error());
    if (!*matched) return false;
  }
  return true;
}

std::optional<Result> UrlPattern::exec_values(const Values& values) const {
  std::array<ComponentResult*, kComponentCount> slots;
  Result result;
  // Must list the members in the order of ComponentName, since the loop writes the groups of
  // component i to slot i.
  slots = {&result.protocol, &result.username, &result.password, &result.hostname,
           &result.port,     &result.pathname, &result.search,   &result.hash};
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    auto groups = components_[i].exec(values[i]);
    // An error and a plain mismatch both end as nullopt here, and the partly filled result is
    // dropped.
    if (!groups || !*groups) return std::nullopt;
    // Copied, so the result does not depend on the URL or init that `values` views. `inputs` stays
    // empty for the calling exec overload to fill.
    slots[i]->input = std::string(values[i]);
    slots[i]->groups = std::move(**groups);
  }
  return result;
}

bool UrlPattern::test(const url::Url& input) const {
  return try_test(input).value_or(false);
}

std::expected<bool, Error> UrlPattern::try_test(const url::Url& input) const {
  return test_values(values_of(input));
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  const auto url = parse_input(input, base_url);
  return url && test(*url);
}

std::expected<bool, Error> UrlPattern::test(const UrlPatternInit& input,
                                            std::optional<std::string_view> base_url) const {
  if (base_url) return std::unexpected(Error::kBaseUrlWithInit);
  const auto processed = process_input(input);
  // Input that cannot be processed is a mismatch, not an error, and so is a match stopped at a
  // limit; kBaseUrlWithInit is the only error returned.
  if (!processed) return false;
  return test_values(values_of(*processed)).value_or(false);
}

std::optional<Result> UrlPattern::exec(const url::Url& input) const {
  auto result = exec_values(values_of(input));
  if (result) result->inputs.emplace_back(std::string(input.href()));
  return result;
}

std::optional<Result> UrlPattern::exec(std::string_view input,
                                       std::optional<std::string_view> base_url) const {
  const auto url = parse_input(input, base_url);
  if (!url) return std::nullopt;
  // Calls exec_values directly, because exec(url) would record the parsed href. `inputs` gets the
  // string as the caller gave it, followed by the base URL if there was one.
  auto result = exec_values(values_of(*url));
  if (!result) return std::nullopt;
  result->inputs.emplace_back(std::string(input));
  if (base_url) result->inputs.emplace_back(std::string(*base_url));
  return result;
}

std::expected<std::optional<Result>, Error> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base_url) const {
  if (base_url) return std::unexpected(Error::kBaseUrlWithInit);
  const auto processed = process_input(input);
  if (!processed) return std::nullopt;
  auto result = exec_values(values_of(*processed));
  // Records the caller's init, not the processed one that was matched.
  if (result) result->inputs.emplace_back(input);
  return result;
}

void widen_components(UrlPatternInit& init) {
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
}

std::expected<UrlPattern, Error> compile_widened(std::string_view pattern) {
  const std::string text = url::repair_utf8(pattern);
  auto init = parse_constructor_string(text);
  if (!init) return std::unexpected(init.error());
  if (!init->protocol) return std::unexpected(Error::kMissingProtocol);
  // Has to run before create(), which replaces only absent members with "*" and would keep an
  // empty or "/" member as a literal pattern.
  widen_components(*init);
  return UrlPattern::create(*init);
}

}  // namespace vellico::web::urlpattern
