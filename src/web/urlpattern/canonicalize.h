// Canonicalization of component values through the URL parser: the encoding callbacks of the
// pattern parser and the "url" mode of URLPatternInit processing.
// URLPattern Standard, section 4.3: https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/urlpattern/error.h"

namespace vellico::web::urlpattern {

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
[[nodiscard]] std::expected<std::string, Error> canonicalize_protocol(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
[[nodiscard]] std::expected<std::string, Error> canonicalize_username(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
[[nodiscard]] std::expected<std::string, Error> canonicalize_password(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
[[nodiscard]] std::expected<std::string, Error> canonicalize_hostname(std::string_view value);
// The fixed text between the wildcards and groups of a hostname pattern. See the comment in
// canonicalize.cc: it is canonicalized as a domain and never read as an IPv4 address.
[[nodiscard]] std::expected<std::string, Error> canonicalize_hostname_fragment(
    std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
[[nodiscard]] std::expected<std::string, Error> canonicalize_ipv6_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
[[nodiscard]] std::expected<std::string, Error> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
[[nodiscard]] std::expected<std::string, Error> canonicalize_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
[[nodiscard]] std::expected<std::string, Error> canonicalize_opaque_pathname(
    std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
[[nodiscard]] std::expected<std::string, Error> canonicalize_search(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
[[nodiscard]] std::expected<std::string, Error> canonicalize_hash(std::string_view value);

}  // namespace vellico::web::urlpattern
