// RFC 3339 date-time: parsing (§5.6 grammar, §5.7 restrictions) and formatting in UTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vellico::web::rfc3339 {

// A date-time as written: local date and time plus the offset from UTC. `second` is 60 only
// for a leap second (RFC 3339 §5.7), which parse() admits only where one can occur: 23:59:60
// UTC on the last day of a month.
struct DateTime {
  std::int32_t year = 1970;  // 0000..9999
  std::uint8_t month = 1;    // 1..12
  std::uint8_t day = 1;      // 1..28/29/30/31
  std::uint8_t hour = 0;     // 0..23
  std::uint8_t minute = 0;   // 0..59
  std::uint8_t second = 0;   // 0..60
  std::uint32_t nanosecond = 0;
  std::int16_t offset_minutes = 0;  // local time minus UTC; "Z" and "-00:00" give 0

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Seconds since 1970-01-01T00:00:00Z without leap seconds, plus the fraction. A leap second
// 23:59:60 counts as the following 00:00:00, as POSIX time does.
struct UnixTime {
  std::int64_t seconds = 0;
  std::uint32_t nanosecond = 0;

  friend auto operator<=>(const UnixTime&, const UnixTime&) = default;
};

enum class ParseErrorKind {
  kInvalidSyntax,      // not the date-time production of §5.6
  kComponentRange,     // month, day, hour, minute, second or offset out of its range
  kInvalidLeapSecond,  // second 60 anywhere but 23:59:60 UTC on a month's last day
  kOutOfRangeInUtc,    // the instant falls outside the years 0000..9999 in UTC
};

struct ParseError {
  ParseErrorKind kind;
  std::size_t offset;  // byte offset of the offending component

  // An English sentence, e.g. "day out of range at offset 8".
  [[nodiscard]] std::string message() const;
};

// RFC 3339 §5.6 date-time: full-date "T" full-time, with "t" and "z" allowed in lower case
// (§5.6 NOTE), a fraction of any length (digits past nanoseconds are dropped) and a "Z" or
// ±hh:mm offset. Nothing else is accepted: no space separator, no missing seconds.
[[nodiscard]] std::expected<DateTime, ParseError> parse(std::string_view text);

// The same instant with offset 0. The leap second keeps its :60.
[[nodiscard]] DateTime to_utc(const DateTime& date_time);

[[nodiscard]] UnixTime to_unix(const DateTime& date_time);

// The UTC date-time of a Unix time; the time must lie in the years 0000..9999.
[[nodiscard]] DateTime from_unix(UnixTime time);

enum class Fraction {
  kOmit,      // whole seconds: 2026-12-13T10:30:00Z
  kShortest,  // the fraction with trailing zeros removed, none when zero: 2026-12-13T10:30:00.5Z
};

// RFC 3339 text of the instant in UTC, with an upper-case "T" and "Z".
[[nodiscard]] std::string format_utc(const DateTime& date_time, Fraction fraction);

}  // namespace vellico::web::rfc3339
