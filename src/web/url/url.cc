// The URL API: https://url.spec.whatwg.org/#api
#include "web/url/url.h"

#include "web/url/parser.h"
#include "web/url/percent_encoding.h"

namespace vellico::web::url {
namespace {

// A null port marks a special scheme without a default port, as for "file".
struct SpecialScheme {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};
// https://url.spec.whatwg.org/#special-scheme
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

}  // namespace

std::string_view to_string(ParseError error) {
  switch (error) {
    case ParseError::kMissingSchemeNonRelativeUrl:
      return "relative URL without a base";
    case ParseError::kHostMissing:
      return "host missing";
    case ParseError::kInvalidHost:
      return "invalid host";
    case ParseError::kInvalidPort:
      return "invalid port";
    case ParseError::kInvalidScheme:
      return "invalid scheme";
    case ParseError::kTooLong:
      return "URL too long";
  }
  return "invalid URL";
}

// The comparison is exact, so the scheme must be in lower case and without its ":".
bool is_special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.scheme == scheme) return true;
  }
  return false;
}

// Null means either "file" or a scheme that is not special; is_special_scheme tells the two apart.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.scheme == scheme) return special.port;
  }
  return std::nullopt;
}

std::string_view Url::search() const {
  if (query_begin_ == kNone) return {};
  const std::uint32_t end =
      fragment_begin_ != kNone ? fragment_begin_ : static_cast<std::uint32_t>(href_.size());
  return end - query_begin_ <= 1 ? std::string_view() : slice(query_begin_, end);
}

std::string_view Url::hash() const {
  if (fragment_begin_ == kNone || fragment_begin_ + 1 == href_.size()) return {};
  return slice(fragment_begin_, static_cast<std::uint32_t>(href_.size()));
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == kNone) return std::nullopt;
  const std::uint32_t end =
      fragment_begin_ != kNone ? fragment_begin_ : static_cast<std::uint32_t>(href_.size());
  return slice(query_begin_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == kNone) return std::nullopt;
  return slice(fragment_begin_ + 1, static_cast<std::uint32_t>(href_.size()));
}

// The edit works on a copy, and href_ stays untouched until from_record has built a whole new Url.
// A setter's value may therefore be a view into this same URL. Views taken earlier count as
// invalid afterwards, even if the edit changed nothing, since the object is reassigned anyway.
template <typename Edit>
void Url::edit_record(Edit&& edit) {
  UrlRecord record = to_record();
  edit(record);
  // A setter can only fail to re-serialize by making the URL longer than kMaxHrefLength;
  // the URL is then left as it was.
  if (auto updated = from_record(record)) *this = std::move(*updated);
}

// https://url.spec.whatwg.org/#dom-url-href
std::expected<void, ParseError> Url::set_href(std::string_view value) {
  // No base is passed, so a relative value fails, and this URL is assigned only after a successful
  // parse.
  auto parsed = parse(value);
  if (!parsed) return std::unexpected(parsed.error());
  *this = std::move(*parsed);
  return {};
}

// https://url.spec.whatwg.org/#dom-url-protocol
void Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The scheme states need a ":" to finish, so a bare "https" works; for "https:" the parser stops
  // at the first colon and the second has no effect.
  input += ':';
  edit_record(
      [&](UrlRecord& record) { (void)basic_parse(input, nullptr, record, State::kSchemeStart); });
}

// https://url.spec.whatwg.org/#dom-url-username
void Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // The value is encoded, not parsed, so delimiters cannot end the username early: "a:b@" is
  // stored as "a%3Ab%40". A "%" is not in the set, so existing escapes are kept.
  edit_record(
      [&](UrlRecord& record) { record.username = utf8_percent_encode(value, kUserinfoSet); });
}

// https://url.spec.whatwg.org/#dom-url-password
void Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  // An empty value leaves an empty password, for which from_record writes no ":".
  edit_record(
      [&](UrlRecord& record) { record.password = utf8_percent_encode(value, kUserinfoSet); });
}

// https://url.spec.whatwg.org/#dom-url-host
void Url::set_host(std::string_view value) {
  if (opaque_path_) return;
  // The result is dropped because a failure is not reported to the caller; whatever the parser had
  // already changed in the record is still stored.
  edit_record([&](UrlRecord& record) { (void)basic_parse(value, nullptr, record, State::kHost); });
}

// https://url.spec.whatwg.org/#dom-url-hostname
void Url::set_hostname(std::string_view value) {
  if (opaque_path_) return;
  // Starting in the hostname state keeps a port out of reach: "b:81" can change the port through
  // set_host, but not here.
  edit_record(
      [&](UrlRecord& record) { (void)basic_parse(value, nullptr, record, State::kHostname); });
}

// https://url.spec.whatwg.org/#dom-url-port
void Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return;
  edit_record([&](UrlRecord& record) {
    // Empty input removes the port here, without running the parser.
    if (value.empty()) {
      record.port.reset();
    } else {
      (void)basic_parse(value, nullptr, record, State::kPort);
    }
  });
}

// https://url.spec.whatwg.org/#dom-url-pathname
void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  edit_record([&](UrlRecord& record) {
    // The parser adds segments to the record's path, so the old ones must go first.
    record.path.clear();
    (void)basic_parse(value, nullptr, record, State::kPathStart);
  });
}

// https://url.spec.whatwg.org/#dom-url-search
void Url::set_search(std::string_view value) {
  std::string_view input = value;
  edit_record([&](UrlRecord& record) {
    if (input.empty()) {
      record.query.reset();
      return;
    }
    if (input.front() == '?') input.remove_prefix(1);
    record.query.emplace();
    (void)basic_parse(input, nullptr, record, State::kQuery);
  });
}

// https://url.spec.whatwg.org/#dom-url-hash
void Url::set_hash(std::string_view value) {
  std::string_view input = value;
  edit_record([&](UrlRecord& record) {
    if (input.empty()) {
      record.fragment.reset();
      return;
    }
    if (input.front() == '#') input.remove_prefix(1);
    // Replaces any old fragment with an empty one for the parser to append to.
    record.fragment.emplace();
    (void)basic_parse(input, nullptr, record, State::kFragment);
  });
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  UrlRecord record;
  auto parsed = basic_parse(input, base, record, std::nullopt);
  // A record that parsed can still fail below with kTooLong, once its serialized length is
  // estimated.
  if (!parsed) return std::unexpected(parsed.error());
  return Url::from_record(record);
}

std::expected<Url, ParseError> parse(std::string_view input, std::string_view base) {
  // The base is parsed even when the input is absolute, so a bad base fails the call regardless.
  // The result owns its own string and does not depend on this local base.
  auto parsed_base = parse(base);
  if (!parsed_base) return std::unexpected(parsed_base.error());
  return parse(input, &*parsed_base);
}

// Builds and discards the complete Url, so it agrees with parse on length limits too.
bool can_parse(std::string_view input, const Url* base) {
  return parse(input, base).has_value();
}

}  // namespace vellico::web::url
