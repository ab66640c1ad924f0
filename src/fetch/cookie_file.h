// The cookie file's text: a JSON array with one record per persistent cookie, keys in the
// order raw_cookie, path, domain, expires.
//
//   [{"raw_cookie":"sid=1; HttpOnly; Path=/app; Expires=Sat, 01 Jan 2028 00:00:00 GMT",
//     "path":["/app",true],"domain":{"HostOnly":"192.168.1.10"},
//     "expires":{"AtUtc":"2028-01-01T00:00:00Z"}}]
//
// raw_cookie carries the name, the value and the flags (Secure, HttpOnly, SameSite); the
// path, domain and expiry are read from their own keys.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/cookie/cookie_date.h"
#include "web/cookie/cookie_store.h"

namespace vellico::fetch {

// "AtUtc" times: year-month-day "T" hour:minute:second "Z", four-digit year, whole seconds.
[[nodiscard]] std::string format_at_utc(web::cookie::Time time);
[[nodiscard]] std::optional<web::cookie::Time> parse_at_utc(std::string_view text);

// The cookie as a Set-Cookie value: name=value; HttpOnly; SameSite; Secure; Path (when it
// came from an attribute); Domain (for a domain cookie); Expires (for a persistent one).
[[nodiscard]] std::string raw_cookie(const web::cookie::Cookie& cookie);

// The file text for the store's persistent cookies that have not expired by `now`, in
// creation order. A cookie whose name or value is not UTF-8 stays in memory only: JSON text
// cannot carry it unchanged.
[[nodiscard]] std::string serialize_cookie_file(const web::cookie::CookieStore& store,
                                                web::cookie::Time now);

enum class CookieFileError : std::uint8_t { kNotJson, kNotArray, kBadRecord };

// The cookies of a file's text, in file order, without those expired by `now`. Records that
// are well formed but can never apply (no domain binding, or a session cookie whose session
// has ended with the process that wrote it) are dropped as well.
[[nodiscard]] std::expected<std::vector<web::cookie::Cookie>, CookieFileError> parse_cookie_file(
    std::string_view text, web::cookie::Time now);

}  // namespace vellico::fetch
