// The fetch bridge's request policy as pure functions: reading a ClientConfig, the header rules
// (forbidden names, default headers), URL credentials, the fetch scope and the redirect rules.
// Nothing here touches the network or shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_engine.h"
#include "web/url/url.h"
#include "web/urlpattern/urlpattern.h"

namespace vellico::fetch {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the default `user-agent`.
inline constexpr std::string_view kUserAgent = "bridge-plugin-http/2.9.0";
// The most redirects followed when the page names no limit.
inline constexpr std::uint32_t kDefaultRedirectLimit = 10;

struct BasicAuth {
  std::string username;
  std::string password;
};

struct ProxyConfig {
  std::string url;
  std::optional<BasicAuth> basic_auth;
  std::optional<std::string> no_proxy;
};

// `Proxy`: each of all, http, https is a URL string (read as a ProxyConfig with only `url`) or
// a ProxyConfig.
struct ProxyOptions {
  std::optional<ProxyConfig> all;
  std::optional<ProxyConfig> http;
  std::optional<ProxyConfig> https;
};

struct ClientConfig {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::uint64_t> connect_timeout_ms;
  std::optional<std::uint64_t> max_redirections;
  std::optional<ProxyOptions> proxy;
  // Any non-null `danger` record; its contents are never used.
  bool has_danger = false;
};

// "invalid type: number 5, expected a string"; an array or object is named by its type only.
[[nodiscard]] std::string json_type_error(const nlohmann::json& value, std::string_view expected);

// The ClientConfig in `text` (JSON, read with the bounded reader). Errors are the reader's
// message for text that is not JSON, "missing field `key`" for a required key, and
// "invalid type: <what>, expected <what>" for a value of the wrong type.
[[nodiscard]] std::expected<ClientConfig, std::string> parse_client_config(std::string_view text);

// RFC 9110 §9.1: a method is a token.
[[nodiscard]] bool is_method_token(std::string_view method);

// The header rules' forbidden names: the nineteen names, and every name that begins with
// "proxy-" or "sec-". `name` must be in lower case.
[[nodiscard]] bool is_forbidden_header(std::string_view lower_name);

// The page's headers as sent: names checked (RFC 9110 §5.1 token) and put in lower case,
// forbidden names dropped, values checked (no control character but tab), then grouped by
// name in the order of each name's first appearance. Errors: "invalid HTTP header name",
// "failed to parse header value".
[[nodiscard]] std::expected<HeaderList, std::string> page_headers(const HeaderList& headers);

struct DefaultHeaderInputs {
  std::string_view method;
  bool has_body = false;
  // The serialized origin of the calling page; none when its URL cannot be read.
  std::optional<std::string> origin;
};

// `headers` (from page_headers) followed by the default headers whose condition holds:
// content-length, accept-encoding, user-agent, origin.
[[nodiscard]] HeaderList with_default_headers(HeaderList headers,
                                              const DefaultHeaderInputs& inputs);

// The origin sent for a page: the ASCII serialization of its origin, "bridge://localhost" for
// the application's own asset scheme.
[[nodiscard]] std::string origin_header_value(const web::url::Url& page_url);

// A URL's user name and password as an `authorization` value ("Basic " + base64 of the
// percent-decoded user name ":" password), with the URL stripped of both. No header when the
// URL has neither.
struct Credentials {
  web::url::Url url;
  std::optional<std::string> authorization;
};
[[nodiscard]] Credentials take_credentials(web::url::Url url);

// The fetch scope: compiled allow and deny patterns.
class FetchScope {
 public:
  // One scope entry: a pattern string, or an object whose `url` is one. Any other shape is
  // "data did not match any variant of untagged enum EntryRaw".
  [[nodiscard]] static std::expected<std::string, std::string> entry_pattern(
      const nlohmann::json& entry);

  // One scope entry compiled as a widened pattern.
  [[nodiscard]] static std::expected<web::urlpattern::UrlPattern, std::string> compile_entry(
      const nlohmann::json& entry);

  [[nodiscard]] static std::expected<FetchScope, std::string> compile(
      const std::vector<std::string>& allow, const std::vector<std::string>& deny);
  FetchScope() = default;
  FetchScope(std::vector<web::urlpattern::UrlPattern> allow,
             std::vector<web::urlpattern::UrlPattern> deny)
      : allow_(std::move(allow)), deny_(std::move(deny)) {}

  // Deny patterns first: any match refuses, and so does a match stopped at a limit. Then an
  // allow pattern must match.
  [[nodiscard]] bool allows(const web::url::Url& url) const;

 private:
  std::vector<web::urlpattern::UrlPattern> allow_;
  std::vector<web::urlpattern::UrlPattern> deny_;
};

// The engine's proxy for one `ProxyConfig`: a URL without a scheme is read as http; the schemes
// http, https, socks4, socks4a, socks5 and socks5h are taken; `basicAuth` becomes a
// Proxy-Authorization header for an HTTP proxy and the user info of a SOCKS proxy's URL. Any
// other proxy is "builder error".
[[nodiscard]] std::expected<net::ProxySetting, std::string> make_proxy(const ProxyConfig& config);

// The proxies the page named, per scheme of the URL requested: `all` first, then the one for
// that scheme.
struct ProxyChoice {
  std::optional<net::ProxySetting> for_http;
  std::optional<net::ProxySetting> for_https;

  [[nodiscard]] const std::optional<net::ProxySetting>& for_url(const web::url::Url& url) const {
    return url.scheme() == "https" ? for_https : for_http;
  }
};
[[nodiscard]] std::expected<ProxyChoice, std::string> choose_proxies(const ProxyOptions& options);

// One request of a redirect chain.
struct Hop {
  std::string method;
  web::url::Url url;
  HeaderList headers;
  std::optional<std::string> body;
};

struct RedirectDecision {
  enum class Kind : std::uint8_t {
    kDeliver,  // the response goes to the page as it is
    kFollow,   // request `next`
    kRefuse,   // "error following redirect"
  };
  Kind kind = Kind::kDeliver;
  std::optional<Hop> next;
};

// What to do with a response of `status` carrying `location` (the first Location value, if
// any) to `hop`, after `urls_requested` requests in this chain (`hop` included).
// RFC 9110 §15.4 with the bridge's rules: 301, 302, 303, 307 and 308 are followed while
// `urls_requested` is at most the limit; a POST becomes a GET on 301 and 302, everything but
// HEAD becomes a GET on 303, and then the body and the content headers go. A hop to another
// origin drops `authorization` and `proxy-authorization`.
[[nodiscard]] RedirectDecision decide_redirect(const Hop& hop, int status,
                                               std::optional<std::string_view> location,
                                               std::size_t urls_requested,
                                               std::optional<std::uint64_t> max_redirections);

}  // namespace vellico::fetch
