#include "web/cookie/set_cookie.h"

#include <limits>

namespace vellico::web::cookie {
namespace {

// WSP = SP / HTAB
constexpr bool is_wsp(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_wsp(std::string_view text) {
  while (!text.empty() && is_wsp(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_wsp(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// CTL except HTAB: %x00-08 / %x0A-1F / %x7F
bool has_control_character(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u <= 0x08) || (u >= 0x0A && u <= 0x1F) || u == 0x7F) return true;
  }
  return false;
}

// https://www.rfc-editor.org/rfc/rfc6265#section-5.2.2
std::optional<std::int64_t> parse_max_age(std::string_view value) {
  // If the first character of the attribute-value is not a DIGIT or a "-" character, ignore
  // the cookie-av. If the remainder of attribute-value contains a non-DIGIT, ignore it.
  if (value.empty()) return std::nullopt;
  const bool negative = value.front() == '-';
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t delta = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Saturate: a delta this large expires at kLatestTime anyway.
    delta = delta > (kMax - digit) / 10 ? kMax : delta * 10 + digit;
  }
  return negative ? -delta : delta;
}

void apply_attribute(SetCookie& cookie, std::string_view name, std::string_view value) {
  // https://www.rfc-editor.org/rfc/rfc6265#section-5.2.1
  if (equals_ignoring_case(name, "expires")) {
    // If the attribute-value failed to parse as a cookie date, ignore the cookie-av.
    if (auto time = parse_cookie_date(value)) cookie.expires = *time;
    // https://www.rfc-editor.org/rfc/rfc6265#section-5.2.2
  } else if (equals_ignoring_case(name, "max-age")) {
    if (auto delta = parse_max_age(value)) cookie.max_age = *delta;
    // https://www.rfc-editor.org/rfc/rfc6265#section-5.2.3
  } else if (equals_ignoring_case(name, "domain")) {
    // If the attribute-value is empty, the behavior is undefined. However, the user agent
    // SHOULD ignore the cookie-av entirely.
    if (value.empty()) return;
    // If the first character of the attribute-value string is ".", let cookie-domain be the
    // attribute-value without the leading "." character.
    if (value.front() == '.') value.remove_prefix(1);
    // Convert the cookie-domain to lower case.
    cookie.domain = to_ascii_lower(value);
    // https://www.rfc-editor.org/rfc/rfc6265#section-5.2.4
  } else if (equals_ignoring_case(name, "path")) {
    // If the attribute-value is empty or if the first character of the attribute-value is not
    // "/", let cookie-path be the default-path (left empty here: the store knows the request).
    cookie.path = (value.empty() || value.front() != '/') ? std::string() : std::string(value);
    // https://www.rfc-editor.org/rfc/rfc6265#section-5.2.5
  } else if (equals_ignoring_case(name, "secure")) {
    cookie.secure = true;
    // https://www.rfc-editor.org/rfc/rfc6265#section-5.2.6
  } else if (equals_ignoring_case(name, "httponly")) {
    cookie.http_only = true;
  } else if (equals_ignoring_case(name, "samesite")) {
    // RFC 6265bis: an unrecognised value leaves the attribute out.
    if (equals_ignoring_case(value, "strict"))
      cookie.same_site = SameSite::kStrict;
    else if (equals_ignoring_case(value, "lax"))
      cookie.same_site = SameSite::kLax;
    else if (equals_ignoring_case(value, "none"))
      cookie.same_site = SameSite::kNone;
  }
  // Any other attribute-name is ignored.
}

}  // namespace

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::expected<SetCookie, SetCookieError> parse_set_cookie(std::string_view header) {
  // 1. The name-value-pair runs up to the first ";"; the unparsed-attributes are the rest,
  //    including that ";".
  const std::size_t semicolon = header.find(';');
  std::string_view name_value_pair = header.substr(0, semicolon);
  std::string_view unparsed_attributes =
      semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon);

  // 2. If the name-value-pair lacks a "=", ignore the set-cookie-string entirely.
  const std::size_t equals = name_value_pair.find('=');
  if (equals == std::string_view::npos) return std::unexpected(SetCookieError::kNoEquals);

  // 3.-4. Name before the first "=", value after it, both without leading and trailing WSP.
  const std::string_view name = trim_wsp(name_value_pair.substr(0, equals));
  const std::string_view value = trim_wsp(name_value_pair.substr(equals + 1));

  // 5. If the name string is empty, ignore the set-cookie-string entirely.
  if (name.empty()) return std::unexpected(SetCookieError::kEmptyName);
  if (has_control_character(name) || has_control_character(value)) {
    return std::unexpected(SetCookieError::kControlCharacter);
  }

  SetCookie cookie;
  cookie.name = name;
  cookie.value = value;

  // The unparsed-attributes, one cookie-av at a time.
  while (!unparsed_attributes.empty()) {
    // 2. Discard the first character of the unparsed-attributes (a ";").
    unparsed_attributes.remove_prefix(1);
    // 3. The cookie-av runs up to the next ";".
    const std::size_t next = unparsed_attributes.find(';');
    const std::string_view cookie_av = unparsed_attributes.substr(0, next);
    unparsed_attributes =
        next == std::string_view::npos ? std::string_view() : unparsed_attributes.substr(next);
    // 4. Name before the first "=", value after it (empty when there is no "=").
    const std::size_t av_equals = cookie_av.find('=');
    std::string_view attribute_name = cookie_av.substr(0, av_equals);
    std::string_view attribute_value =
        av_equals == std::string_view::npos ? std::string_view() : cookie_av.substr(av_equals + 1);
    // 5. Remove any leading or trailing WSP characters.
    // 6. Process the attribute-name and attribute-value.
    apply_attribute(cookie, trim_wsp(attribute_name), trim_wsp(attribute_value));
  }
  return cookie;
}

}  // namespace vellico::web::cookie
