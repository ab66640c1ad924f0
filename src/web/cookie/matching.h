// The request a cookie is set by or sent with, and the matching rules of RFC 6265 §5.1.3,
// §5.1.4 and the public-suffix check of §5.3 step 5.
#pragma once

#include <string>
#include <string_view>

#include "web/url/url.h"

namespace vellico::web::cookie {

// What the cookie rules need to know of a request URL. `host` is the canonicalized host name
// (RFC 6265 §5.1.2) as a WHATWG URL parser yields it: ASCII lower case, IDNA applied, IPv4 in
// dotted decimal, IPv6 in brackets. `path` is the URL's path without query or fragment.
struct Request {
  std::string_view scheme;
  std::string_view host;
  std::string_view path;
  // The scheme is one the user agent considers secure (RFC 6265 §5.4 step 1).
  bool secure = false;
};

// A Request for `scheme` (lower case), whose secure flag holds for "https" and "wss".
[[nodiscard]] Request make_request(std::string_view scheme, std::string_view host,
                                   std::string_view path);

// The request-uri of a parsed URL: its scheme, host name and path. The Request views into
// `url`, which must outlive it.
[[nodiscard]] Request make_request(const url::Url& url);

// True for an IPv6 literal or a host whose last label is a number (WHATWG URL "ends in a
// number"): such hosts only ever match a cookie domain exactly.
[[nodiscard]] bool is_ip_address(std::string_view host);

// https://www.rfc-editor.org/rfc/rfc6265#section-5.1.3
[[nodiscard]] bool domain_match(std::string_view host, std::string_view domain);

// https://www.rfc-editor.org/rfc/rfc6265#section-5.1.4
[[nodiscard]] std::string_view default_path(std::string_view uri_path);
[[nodiscard]] bool path_match(std::string_view request_path, std::string_view cookie_path);

// Whether `domain` (lower case) is a public suffix by the list compiled into libpsl,
// including its private section and the "*" default rule, so that a single unlisted label
// ("lan", "local") counts as one too.
[[nodiscard]] bool is_public_suffix(std::string_view domain);

// The registrable domain (public suffix plus one label) that `host` belongs to, by the same
// list; the host itself for an IP address or for a host that is a public suffix.
[[nodiscard]] std::string registrable_domain(std::string_view host);

}  // namespace vellico::web::cookie
