/*
 * Turns RFC 3339 text into a DateTime, converts that to and from Unix time, and writes it as UTC
 * text. Parsing moves one cursor through the text, checks the date and time ranges once everything
 * has matched, then shifts the result to UTC to judge the year limits and second 60. The
 * conversions and the shift go through a day count from 1970-01-01, so carries into day, month and
 * year need no cases of their own. Only parsing validates; the other functions take the fields
 * they are given.
 */
#include "web/rfc3339/rfc3339.h"

#include <fmt/format.h>

namespace vellico::web::rfc3339 {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr int kMaxFractionDigits = 9;  // nanoseconds

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// RFC 3339 §5.7: the month's day count, February by the leap-year rule of Appendix C.
int days_in_month(std::int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last and out of the month arithmetic.
  // January and February therefore belong to the year before: 1970-01-01 becomes y = 1969 with doy
  // 306, so era is 4, yoe 369 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // C++ division truncates toward zero, so a negative year is lowered first to round down. January
  // of year 0 has y = -1 here and must give era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

CivilDate civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // Takes the leap days out of doe before dividing by 365, which keeps yoe within 0..399. On the
  // last day of an era 146096 - 100 + 4 - 1 = 145999, which gives 399; dividing doe itself would
  // give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next civil year.
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Single-use cursor over the text. pos_ only moves forward, and the positions saved on the way let
// a later range error point at the start of its component.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<DateTime, ParseError> run() {
    DateTime dt;
    // full-date = date-fullyear "-" date-month "-" date-mday
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year) || !literal('-')) return syntax_error();
    const std::size_t month_at = pos_;
    if (!digits(2, month) || !literal('-')) return syntax_error();
    const std::size_t day_at = pos_;
    if (!digits(2, day)) return syntax_error();
    // "T" / "t" (§5.6 NOTE: either case)
    if (!literal('T', 't')) return syntax_error();
    // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
    const std::size_t hour_at = pos_;
    if (!digits(2, hour) || !literal(':')) return syntax_error();
    const std::size_t minute_at = pos_;
    if (!digits(2, minute) || !literal(':')) return syntax_error();
    const std::size_t second_at = pos_;
    if (!digits(2, second)) return syntax_error();
    // time-secfrac = "." 1*DIGIT
    std::uint32_t nanosecond = 0;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      const std::size_t start = pos_;
      int kept = 0;
      for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_) {
        // Digits past the ninth are consumed but dropped, so the fraction is cut off, not rounded,
        // and nanosecond stays at or below 999999999.
        if (kept < kMaxFractionDigits) {
          nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
          ++kept;
        }
      }
      if (pos_ == start) return syntax_error();
      // Scales a short fraction to nanoseconds: ".5" has kept = 1, so 5 is multiplied by 10 eight
      // times.
      for (; kept < kMaxFractionDigits; ++kept) nanosecond *= 10;
    }
    // time-offset = "Z" / time-numoffset; time-numoffset = ("+" / "-") time-hour ":" time-minute
    int offset = 0;
    const std::size_t offset_at = pos_;
    if (pos_ >= text_.size()) return syntax_error();
    if (text_[pos_] == 'Z' || text_[pos_] == 'z') {
      ++pos_;
    } else if (text_[pos_] == '+' || text_[pos_] == '-') {
      const int sign = text_[pos_] == '-' ? -1 : 1;
      ++pos_;
      int offset_hour = 0, offset_minute = 0;
      if (!digits(2, offset_hour) || !literal(':') || !digits(2, offset_minute))
        return syntax_error();
      if (offset_hour > 23 || offset_minute > 59) return range_error(offset_at);
      offset = sign * (offset_hour * 60 + offset_minute);
    } else {
      return syntax_error();
    }
    if (pos_ != text_.size()) return syntax_error();

    // §5.7 restrictions.
    if (month < 1 || month > 12) return range_error(month_at);
    // Relies on the month check before it, since days_in_month() indexes its table with month - 1.
    if (day < 1 || day > days_in_month(year, month)) return range_error(day_at);
    if (hour > 23) return range_error(hour_at);
    if (minute > 59) return range_error(minute_at);
    // 60 passes here because whether a leap second can occur depends on the UTC time, known only
    // after the shift below.
    if (second > 60) return range_error(second_at);

    dt.year = year;
    dt.month = static_cast<std::uint8_t>(month);
    dt.day = static_cast<std::uint8_t>(day);
    dt.hour = static_cast<std::uint8_t>(hour);
    dt.minute = static_cast<std::uint8_t>(minute);
    dt.second = static_cast<std::uint8_t>(second);
    dt.nanosecond = nanosecond;
    dt.offset_minutes = static_cast<std::int16_t>(offset);

    // An in-range local year can still leave the limits once shifted: 0000-01-01T00:00:00+00:01 is
    // 23:59 on the last day of year -1.
    const DateTime utc = to_utc(dt);
    if (utc.year < 0 || utc.year > 9999) {
      return std::unexpected(ParseError{ParseErrorKind::kOutOfRangeInUtc, 0});
    }
    // A leap second is the last second of a UTC month (§5.7 and Appendix D).
    if (second == 60 &&
        (utc.hour != 23 || utc.minute != 59 || utc.day != days_in_month(utc.year, utc.month))) {
      // 2016-12-31T18:59:60-05:00 does not get here, as it shifts to 23:59 UTC on December 31.
      return std::unexpected(ParseError{ParseErrorKind::kInvalidLeapSecond, second_at});
    }
    return dt;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // On failure pos_ stays on the character that did not match, which is the offset syntax_error()
  // reports, and `out` may hold a partial value.
  bool digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i, ++pos_) {
      if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
      out = out * 10 + (text_[pos_] - '0');
    }
    return true;
  }

  bool literal(char c, char alternative = '\0') {
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] != c && (alternative == '\0' || text_[pos_] != alternative)) return false;
    ++pos_;
    return true;
  }

  std::unexpected<ParseError> syntax_error() const {
    return std::unexpected(ParseError{ParseErrorKind::kInvalidSyntax, pos_});
  }
  static std::unexpected<ParseError> range_error(std::size_t at) {
    return std::unexpected(ParseError{ParseErrorKind::kComponentRange, at});
  }

  // Not owned: the text must outlive the parse, but results and errors hold no reference to it.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string ParseError::message() const {
  switch (kind) {
    case ParseErrorKind::kInvalidSyntax:
      return fmt::format("invalid RFC 3339 date-time syntax at offset {}", offset);
    case ParseErrorKind::kComponentRange:
      return fmt::format("date-time component out of range at offset {}", offset);
    case ParseErrorKind::kInvalidLeapSecond:
      return fmt::format("second 60 at offset {} is not a possible leap second", offset);
    case ParseErrorKind::kOutOfRangeInUtc:
      return "date-time falls outside the years 0000 to 9999 in UTC";
  }
  return "invalid RFC 3339 date-time";
}

std::expected<DateTime, ParseError> parse(std::string_view text) {
  return Parser(text).run();
}

DateTime to_utc(const DateTime& dt) {
  // Shift the minutes by the offset; the seconds (a leap second's 60 included) stay as written.
  const std::int64_t local_minutes =
      days_from_civil(dt.year, dt.month, dt.day) * 1440 + dt.hour * 60 + dt.minute;
  const std::int64_t utc_minutes = local_minutes - dt.offset_minutes;
  // Rounds down before 1970 so that minute_of_day stays within 0..1439. 1970-01-01T00:30+01:00
  // gives 30 - 60 = -30, then day (-30 - 1439) / 1440 = -1 and minute 1410, which is 23:30 the day
  // before.
  const std::int64_t days = utc_minutes >= 0 ? utc_minutes / 1440 : (utc_minutes - 1439) / 1440;
  const std::int64_t minute_of_day = utc_minutes - days * 1440;
  const CivilDate date = civil_from_days(days);
  DateTime utc = dt;
  utc.year = static_cast<std::int32_t>(date.year);
  utc.month = static_cast<std::uint8_t>(date.month);
  utc.day = static_cast<std::uint8_t>(date.day);
  utc.hour = static_cast<std::uint8_t>(minute_of_day / 60);
  utc.minute = static_cast<std::uint8_t>(minute_of_day % 60);
  utc.offset_minutes = 0;
  return utc;
}

UnixTime to_unix(const DateTime& dt) {
  const std::int64_t seconds = days_from_civil(dt.year, dt.month, dt.day) * kSecondsPerDay +
                               dt.hour * 3600 + dt.minute * 60 + dt.second -
                               std::int64_t{dt.offset_minutes} * 60;
  return {seconds, dt.nanosecond};
}

DateTime from_unix(UnixTime time) {
  // Rounds down as in to_utc(): -1 gives day -1 and second_of_day 86399, which is
  // 1969-12-31T23:59:59.
  const std::int64_t days = time.seconds >= 0
                                ? time.seconds / kSecondsPerDay
                                : (time.seconds - kSecondsPerDay + 1) / kSecondsPerDay;
  const std::int64_t second_of_day = time.seconds - days * kSecondsPerDay;
  const CivilDate date = civil_from_days(days);
  DateTime dt;
  dt.year = static_cast<std::int32_t>(date.year);
  dt.month = static_cast<std::uint8_t>(date.month);
  dt.day = static_cast<std::uint8_t>(date.day);
  dt.hour = static_cast<std::uint8_t>(second_of_day / 3600);
  dt.minute = static_cast<std::uint8_t>(second_of_day / 60 % 60);
  dt.second = static_cast<std::uint8_t>(second_of_day % 60);
  dt.nanosecond = time.nanosecond;
  dt.offset_minutes = 0;
  return dt;
}

std::string format_utc(const DateTime& date_time, Fraction fraction) {
  const DateTime utc = to_utc(date_time);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.year, utc.month, utc.day,
                                utc.hour, utc.minute, utc.second);
  if (fraction == Fraction::kShortest && utc.nanosecond != 0) {
    // Padding to nine digits keeps the zeros after the point: 5000000 becomes "005000000" and then
    // "005". As the value is not zero, a digit remains and no bare "." is written.
    std::string digits = fmt::format("{:09}", utc.nanosecond);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  out += 'Z';
  return out;
}

}  // namespace vellico::web::rfc3339
