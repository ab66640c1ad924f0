// Cookie times: the cookie-date algorithm of RFC 6265 §5.1.1, the bounds of the time range a
// cookie can hold, and the HTTP date form used when a cookie is written back as text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vellico::web::cookie {

// Cookie times have whole-second resolution, as every cookie syntax does.
using Time = std::chrono::sys_seconds;

// The earliest and latest times the store represents (RFC 6265 §5.2.1, §5.2.2 clamp to them).
// The cookie-date grammar cannot go below 1601 or above four-digit years, and keeping the upper
// bound at 9999 keeps every stored time writable as a four-digit-year text.
inline constexpr Time kEarliestTime =
    std::chrono::sys_days{std::chrono::year{1601} / std::chrono::January / 1};
inline constexpr Time kLatestTime =
    std::chrono::sys_days{std::chrono::year{9999} / std::chrono::December / 31} +
    std::chrono::hours{23} + std::chrono::minutes{59} + std::chrono::seconds{59};

// https://www.rfc-editor.org/rfc/rfc6265#section-5.1.1
// The lenient date parser browsers use for the Expires attribute; no value when it fails.
[[nodiscard]] std::optional<Time> parse_cookie_date(std::string_view text);

// IMF-fixdate (RFC 9110 §5.6.7): "Sun, 06 Nov 1994 08:49:37 GMT". `time` must lie between
// kEarliestTime and kLatestTime.
[[nodiscard]] std::string format_http_date(Time time);

}  // namespace vellico::web::cookie
