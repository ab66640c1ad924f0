// The URL value type and the URL API: parsing, component getters and setters.
// WHATWG URL Standard: https://url.spec.whatwg.org/
//
//   auto url = vellico::web::url::parse("../b?q#f", &base);
//   if (url) use(url->hostname(), url->pathname());
//
// A Url is always a successfully parsed URL. It holds its serialization (href) in one string
// plus the offsets of each component, so copying it is one string copy and every getter is a
// view into that string. Views are valid until the Url is modified or destroyed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/url/host.h"
#include "web/url/origin.h"

namespace vellico::web::url {

// Why parsing failed. Validation errors that do not make parsing fail are not reported.
enum class ParseError : std::uint8_t {
  kMissingSchemeNonRelativeUrl,  // no scheme, and no base (or a base with an opaque path)
  kHostMissing,                  // a special URL, or credentials, without a host
  kInvalidHost,                  // the host parser failed
  kInvalidPort,                  // not digits, or above 65535
  kInvalidScheme,                // (setters only) the value does not start with a scheme
  kTooLong,                      // the serialization would exceed kMaxHrefLength
};

[[nodiscard]] std::string_view to_string(ParseError error);

// Offsets are 32-bit to keep a Url small; longer serializations fail to parse.
inline constexpr std::size_t kMaxHrefLength = UINT32_MAX - 1;

// https://url.spec.whatwg.org/#special-scheme
[[nodiscard]] bool is_special_scheme(std::string_view scheme);
// https://url.spec.whatwg.org/#default-port
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

struct UrlRecord;

class Url {
 public:
  // https://url.spec.whatwg.org/#concept-url-serializer
  [[nodiscard]] std::string_view href() const { return href_; }
  // The serializer with "exclude fragment" set.
  [[nodiscard]] std::string_view href_without_fragment() const {
    return std::string_view(href_).substr(
        0, fragment_begin_ == kNone ? href_.size() : fragment_begin_);
  }

  // Scheme followed by ":" ("https:").
  [[nodiscard]] std::string_view protocol() const {
    return std::string_view(href_).substr(0, scheme_end_ + 1);
  }
  // The scheme alone, always ASCII lower case ("https").
  [[nodiscard]] std::string_view scheme() const {
    return std::string_view(href_).substr(0, scheme_end_);
  }
  [[nodiscard]] std::string_view username() const { return slice(username_begin_, username_end_); }
  [[nodiscard]] std::string_view password() const { return slice(password_begin_, password_end_); }
  // Host and port ("example.com:8080"); "" for a null host.
  [[nodiscard]] std::string_view host() const {
    return slice(host_begin_, has_port_ ? path_begin_ : host_end_);
  }
  // The serialized host ("example.com", "[::1]", "10.0.0.1"); "" for a null host.
  [[nodiscard]] std::string_view hostname() const { return slice(host_begin_, host_end_); }
  [[nodiscard]] HostKind host_kind() const { return host_kind_; }
  // The port digits, "" when the port is null (absent or the scheme's default).
  [[nodiscard]] std::string_view port() const {
    return has_port_ ? slice(host_end_ + 1, path_begin_) : std::string_view();
  }
  [[nodiscard]] std::optional<std::uint16_t> port_number() const {
    return has_port_ ? std::optional<std::uint16_t>(port_) : std::nullopt;
  }
  // https://url.spec.whatwg.org/#url-path-serializer (the opaque path itself when opaque).
  [[nodiscard]] std::string_view pathname() const { return slice(path_begin_, path_end()); }
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  // "?" + query, or "" when the query is null or empty.
  [[nodiscard]] std::string_view search() const;
  // "#" + fragment, or "" when the fragment is null or empty.
  [[nodiscard]] std::string_view hash() const;
  // The query / fragment without its delimiter; nullopt when null (which differs from empty:
  // "http://a/?" has an empty query).
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;

  // https://url.spec.whatwg.org/#is-special
  [[nodiscard]] bool is_special() const { return special_; }
  // https://url.spec.whatwg.org/#include-credentials
  [[nodiscard]] bool includes_credentials() const {
    return username_end_ != username_begin_ || password_end_ != password_begin_;
  }
  // https://url.spec.whatwg.org/#cannot-have-a-username-password-port
  [[nodiscard]] bool cannot_have_username_password_port() const {
    return host_kind_ == HostKind::kNone || host_kind_ == HostKind::kEmpty || scheme() == "file";
  }
  // https://url.spec.whatwg.org/#concept-url-origin (a new opaque origin each call where the
  // standard says so).
  [[nodiscard]] Origin origin() const;

  // The URL API's setters (https://url.spec.whatwg.org/#urlutils-members): each runs the basic
  // URL parser with a state override on this URL, so values the standard ignores leave the URL
  // unchanged and partly applicable values are partly applied, exactly as in a browser.
  // set_href is the only one that can fail (the href setter throws a TypeError).
  [[nodiscard]] std::expected<void, ParseError> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // https://url.spec.whatwg.org/#concept-url-equals (fragments included).
  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  // Conversions to and from the URL record of parser.h, for code that runs the basic URL
  // parser itself. from_record serializes; it fails only past kMaxHrefLength.
  [[nodiscard]] static std::expected<Url, ParseError> from_record(const UrlRecord& record);
  [[nodiscard]] UrlRecord to_record() const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  Url() = default;
  // Runs `edit` on this URL's record and stores the result back (whatever the parser did
  // before returning stays applied, as the standard's in-place mutation does).
  template <typename Edit>
  void edit_record(Edit&& edit);

  [[nodiscard]] std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  [[nodiscard]] std::uint32_t path_end() const {
    if (query_begin_ != kNone) return query_begin_;
    if (fragment_begin_ != kNone) return fragment_begin_;
    return static_cast<std::uint32_t>(href_.size());
  }

  // scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query]
  // ["#" fragment]; the offsets mark where each component's text begins and ends.
  std::string href_;
  std::uint32_t scheme_end_ = 0;  // index of the ":" after the scheme
  std::uint32_t username_begin_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t password_begin_ = 0;
  std::uint32_t password_end_ = 0;
  std::uint32_t host_begin_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_begin_ = 0;
  std::uint32_t query_begin_ = kNone;     // index of "?"
  std::uint32_t fragment_begin_ = kNone;  // index of "#"
  std::uint16_t port_ = 0;
  bool has_port_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
  HostKind host_kind_ = HostKind::kNone;
};

// https://url.spec.whatwg.org/#concept-url-parser (the API URL parser): parses `input`
// (UTF-8; ill-formed sequences count as U+FFFD) against `base`, or as an absolute URL.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input,
                                                   const Url* base = nullptr);
// Parses `base` first; its failure is the result's failure.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, std::string_view base);

// https://url.spec.whatwg.org/#dom-url-canparse
[[nodiscard]] bool can_parse(std::string_view input, const Url* base = nullptr);

}  // namespace vellico::web::url
