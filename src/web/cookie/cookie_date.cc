#include "web/cookie/cookie_date.h"

#include <array>
#include <cstddef>

namespace vellico::web::cookie {
namespace {

namespace chrono = std::chrono;

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// delimiter = %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E
constexpr bool is_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads between `min` and `max` digits at `pos`; the digit run must end there (the grammar's
// "( non-digit *OCTET )" tail, read as optional as every implementation does).
bool read_digits(std::string_view token, std::size_t& pos, std::size_t min, std::size_t max,
                 int& out) {
  std::size_t start = pos;
  int value = 0;
  while (pos < token.size() && is_digit(token[pos]) && pos - start < max) {
    value = value * 10 + (token[pos] - '0');
    ++pos;
  }
  if (pos - start < min) return false;
  if (pos < token.size() && is_digit(token[pos])) return false;
  out = value;
  return true;
}

// time = hms-time ( non-digit *OCTET ); hms-time = time-field ":" time-field ":" time-field
bool parse_time(std::string_view token, int& hour, int& minute, int& second) {
  std::size_t pos = 0;
  if (!read_digits(token, pos, 1, 2, hour)) return false;
  if (pos >= token.size() || token[pos++] != ':') return false;
  if (!read_digits(token, pos, 1, 2, minute)) return false;
  if (pos >= token.size() || token[pos++] != ':') return false;
  return read_digits(token, pos, 1, 2, second);
}

// month = ( "jan" / "feb" / ... / "dec" ) *OCTET, case-insensitive
bool parse_month(std::string_view token, int& month) {
  if (token.size() < 3) return false;
  std::array<char, 3> prefix{};
  for (std::size_t i = 0; i < 3; ++i) {
    char c = token[i];
    prefix[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (std::string_view(prefix.data(), 3) == kMonths[i]) {
      month = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Time> parse_cookie_date(std::string_view text) {
  // 1. Using the grammar below, divide the cookie-date into date-tokens.
  bool found_time = false, found_day_of_month = false, found_month = false, found_year = false;
  int hour = 0, minute = 0, second = 0, day_of_month = 0, month = 0, year = 0;

  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_delimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !is_delimiter(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == start) break;
    std::string_view token = text.substr(start, pos - start);

    // 2. Process each date-token sequentially in the order the date-tokens appear.
    std::size_t p = 0;
    if (!found_time && parse_time(token, hour, minute, second)) {
      found_time = true;
    } else if (p = 0; !found_day_of_month && read_digits(token, p, 1, 2, day_of_month)) {
      found_day_of_month = true;
    } else if (!found_month && parse_month(token, month)) {
      found_month = true;
    } else if (p = 0; !found_year && read_digits(token, p, 2, 4, year)) {
      found_year = true;
    }
  }

  // 3. If the year-value is between 70 and 99 inclusive, increment it by 1900.
  if (year >= 70 && year <= 99) year += 1900;
  // 4. If the year-value is between 0 and 69 inclusive, increment it by 2000.
  else if (year >= 0 && year <= 69)
    year += 2000;

  // 5. Abort if a part is missing or out of range.
  if (!found_time || !found_day_of_month || !found_month || !found_year) return std::nullopt;
  if (day_of_month < 1 || day_of_month > 31 || year < 1601 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }

  // 6. Abort if the date does not exist (30 February and the like).
  const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                    chrono::day{static_cast<unsigned>(day_of_month)}};
  if (!date.ok()) return std::nullopt;

  // 7. The parsed date in UTC.
  return chrono::sys_days{date} + chrono::hours{hour} + chrono::minutes{minute} +
         chrono::seconds{second};
}

std::string format_http_date(Time time) {
  const auto days = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date{days};
  const chrono::hh_mm_ss clock{time - days};
  // "Www, DD Mon YYYY HH:MM:SS GMT", written in place: this runs for every cookie each time
  // the cookie file is written.
  char text[] = "Www, 00 Mon 0000 00:00:00 GMT";
  const auto put = [&](std::size_t at, unsigned value, std::size_t width) {
    for (std::size_t i = width; i-- > 0; value /= 10) {
      text[at + i] = static_cast<char>('0' + value % 10);
    }
  };
  kWeekdays[chrono::weekday{days}.c_encoding()].copy(text, 3);
  put(5, static_cast<unsigned>(date.day()), 2);
  kMonthNames[static_cast<unsigned>(date.month()) - 1].copy(text + 8, 3);
  put(12, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  put(17, static_cast<unsigned>(clock.hours().count()), 2);
  put(20, static_cast<unsigned>(clock.minutes().count()), 2);
  put(23, static_cast<unsigned>(clock.seconds().count()), 2);
  return std::string(text, sizeof text - 1);
}

}  // namespace vellico::web::cookie
