// Parsing a Set-Cookie header value into a name, a value and a list of attributes
// (RFC 6265 §5.2), before the storage model decides what to keep.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/cookie/cookie_date.h"

namespace vellico::web::cookie {

// The SameSite attribute (RFC 6265bis). Kept and written back; this store does not enforce it,
// since its requests are not made on behalf of a browsing context.
enum class SameSite : std::uint8_t { kStrict, kLax, kNone };

// The cookie-attribute-list of RFC 6265 §5.2, folded as §5.3 reads it: of each attribute only
// the last valid occurrence counts.
struct SetCookie {
  std::string name;
  std::string value;
  // Last Expires attribute that parsed as a cookie-date, clamped to [kEarliestTime, kLatestTime].
  std::optional<Time> expires;
  // Last valid Max-Age attribute, in seconds; saturated at the int64 range.
  std::optional<std::int64_t> max_age;
  // Last non-empty Domain attribute: one leading "." removed, ASCII lower case.
  std::optional<std::string> domain;
  // Last Path attribute. Empty when its value was empty or did not begin with "/": the
  // request's default-path applies then (§5.2.4).
  std::optional<std::string> path;
  bool secure = false;
  bool http_only = false;
  std::optional<SameSite> same_site;
};

enum class SetCookieError : std::uint8_t {
  kNoEquals,         // §5.2 step 2: the name-value-pair has no "="
  kEmptyName,        // §5.2 step 5
  kControlCharacter  // RFC 6265bis: a control character in the name or value
};

// https://www.rfc-editor.org/rfc/rfc6265#section-5.2
// A cookie whose name or value holds a control character other than HTAB is refused, as
// RFC 6265bis §5.6 does: such bytes would otherwise reach the next request's Cookie header.
[[nodiscard]] std::expected<SetCookie, SetCookieError> parse_set_cookie(std::string_view header);

// ASCII lower case; cookie names of attributes and domains compare case-insensitively.
[[nodiscard]] std::string to_ascii_lower(std::string_view text);

}  // namespace vellico::web::cookie
