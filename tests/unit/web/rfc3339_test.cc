/*
 * Checks date-time parsing, UTC formatting and conversion to and from Unix time. Parsing keeps the
 * fields and the offset as written; the move to UTC happens in format_utc and to_unix, so the
 * tests compare those results apart from the parsed fields. Failures carry a kind and a byte
 * offset into the text, and both are checked.
 */
#include "web/rfc3339/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace vellico::web::rfc3339 {
namespace {

// Valid texts, each with its UTC form (shortest fraction) and Unix time.
TEST(Rfc3339, ParsesOffsetsAndFractions) {
  struct Case {
    std::string_view text;
    std::string_view utc;
    std::int64_t unix_seconds;
    // Counts forward from unix_seconds even before 1970: the 1937 row is -1041337173 + 0.87, that
    // is -1041337172.13.
    std::uint32_t nanosecond;
  };
  // A negative offset is added to reach UTC: 16:39:57-08:00 is 00:39:57 on the next day. The leap
  // second shares its Unix time, 662688000, with the midnight that follows it, so that number
  // alone cannot bring back second 60.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 0, 0},
      // RFC 3339 §5.8 examples.
      {"1985-04-12T23:20:50.52Z", "1985-04-12T23:20:50.52Z", 482196050, 520000000},
      {"1996-12-19T16:39:57-08:00", "1996-12-20T00:39:57Z", 851042397, 0},
      {"1990-12-31T23:59:60Z", "1990-12-31T23:59:60Z", 662688000, 0},
      {"1990-12-31T15:59:60-08:00", "1990-12-31T23:59:60Z", 662688000, 0},
      {"1937-01-01T12:00:27.87+00:20", "1937-01-01T11:40:27.87Z", -1041337173, 870000000},
      // §5.6 NOTE: lower-case "t" and "z".
      {"2026-12-13t10:30:00z", "2026-12-13T10:30:00Z", 1797157800, 0},
      {"2026-12-13T10:30:00.000000001+05:30", "2026-12-13T05:00:00.000000001Z", 1797138000, 1},
      // Digits past nanoseconds are dropped; "-00:00" is UTC with an unknown local offset.
      {"2026-12-13T10:30:00.1234567899-00:00", "2026-12-13T10:30:00.123456789Z", 1797157800,
       123456789},
      {"2024-02-29T23:59:59+23:59", "2024-02-29T00:00:59Z", 1709164859, 0},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", -62167219200, 0},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(format_utc(*parsed, Fraction::kShortest), c.utc) << c.text;
    EXPECT_EQ(to_unix(*parsed), (UnixTime{c.unix_seconds, c.nanosecond})) << c.text;
  }
}

TEST(Rfc3339, KeepsTheWrittenFieldsAndOffset) {
  const auto parsed = parse("1996-12-19T16:39:57.5-08:30");
  ASSERT_TRUE(parsed.has_value());
  // The last field is the offset in minutes, and the sign covers both parts: -(8 * 60 + 30) =
  // -510.
  EXPECT_EQ(*parsed, (DateTime{1996, 12, 19, 16, 39, 57, 500000000, -510}));
  // 16:39:57.5 plus 8:30 passes midnight into the 20th. The half second is cut off, not rounded up
  // to 58.
  EXPECT_EQ(format_utc(*parsed, Fraction::kOmit), "1996-12-20T01:09:57Z");
}

TEST(Rfc3339, RejectsWhatTheGrammarDoesNotAllow) {
  struct Case {
    std::string_view text;
    ParseErrorKind kind;
    // For a syntax error, the first byte that does not fit, or the text's length if it ends too
    // early. For a range error, the start of the component; a bad offset counts from its sign, so
    // "-01:60" gives 19 and not the position of the minutes.
    std::size_t offset;
  };
  using K = ParseErrorKind;
  // Second 60 passes the range check but must fall at 23:59:60 in UTC, whatever the local clock
  // shows. The last two rows are valid as written, yet one minute of offset moves them before year
  // 0000 or past 9999, which four digits cannot express; they report offset 0 because no single
  // component is at fault.
  const Case cases[] = {
      {"", K::kInvalidSyntax, 0},
      {"2026-12-13", K::kInvalidSyntax, 10},
      {"2026-12-13 10:30:00Z", K::kInvalidSyntax, 10},  // space separator
      {"2026-12-13T10:30Z", K::kInvalidSyntax, 16},     // seconds required
      {"2026-12-13T10:30:00", K::kInvalidSyntax, 19},   // offset required
      {"2026-12-13T10:30:00.Z", K::kInvalidSyntax, 20},
      {"2026-12-13T10:30:00+0100", K::kInvalidSyntax, 22},
      {"2026-12-13T10:30:00+01", K::kInvalidSyntax, 22},
      {"2026-12-13T10:30:00ZZ", K::kInvalidSyntax, 20},
      {"2026-12-13T10:30:00Z ", K::kInvalidSyntax, 20},
      {"26-12-13T10:30:00Z", K::kInvalidSyntax, 2},
      {"2026-1-13T10:30:00Z", K::kInvalidSyntax, 6},
      {"+2026-12-13T10:30:00Z", K::kInvalidSyntax, 0},
      {"2026-00-13T10:30:00Z", K::kComponentRange, 5},
      {"2026-13-13T10:30:00Z", K::kComponentRange, 5},
      {"2026-12-00T10:30:00Z", K::kComponentRange, 8},
      {"2026-04-31T10:30:00Z", K::kComponentRange, 8},
      {"2026-02-29T10:30:00Z", K::kComponentRange, 8},  // not a leap year
      {"1900-02-29T10:30:00Z", K::kComponentRange, 8},  // century rule
      {"2026-12-13T24:00:00Z", K::kComponentRange, 11},
      {"2026-12-13T10:60:00Z", K::kComponentRange, 14},
      {"2026-12-13T10:30:61Z", K::kComponentRange, 17},
      {"2026-12-13T10:30:00+24:00", K::kComponentRange, 19},
      {"2026-12-13T10:30:00-01:60", K::kComponentRange, 19},
      {"2026-12-13T10:30:60Z", K::kInvalidLeapSecond, 17},
      {"1990-12-31T23:59:60+01:00", K::kInvalidLeapSecond, 17},  // 22:59:60 UTC
      {"0000-01-01T00:00:00+00:01", K::kOutOfRangeInUtc, 0},
      {"9999-12-31T23:59:59-00:01", K::kOutOfRangeInUtc, 0},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().kind, c.kind) << c.text << ": " << result.error().message();
    EXPECT_EQ(result.error().offset, c.offset) << c.text << ": " << result.error().message();
  }
  EXPECT_EQ(parse("2026-04-31T10:30:00Z").error().message(),
            "date-time component out of range at offset 8");
}

TEST(Rfc3339, UnixTimeRoundTrip) {
  // The values take in both sides of the epoch, a leap day, and the first and last second of the
  // years 0000 to 9999. The 250 nanoseconds must survive unchanged for negative seconds as well.
  for (const std::int64_t seconds :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951782400}, std::int64_t{1797157800},
        std::int64_t{-62167219200}, std::int64_t{253402300799}}) {
    const DateTime dt = from_unix({seconds, 250});
    EXPECT_EQ(to_unix(dt), (UnixTime{seconds, 250}));
    const auto reparsed = parse(format_utc(dt, Fraction::kShortest));
    ASSERT_TRUE(reparsed.has_value()) << seconds;
    // Equality covers the offset too, so from_unix must set the same one that parsing "Z" gives.
    EXPECT_EQ(*reparsed, dt);
  }
  // Days have to be rounded down: -1 / 86400 truncates to day 0 in C++, but this second is the
  // last one of day -1.
  EXPECT_EQ(format_utc(from_unix({-1, 0}), Fraction::kOmit), "1969-12-31T23:59:59Z");
  // 2000 divides by 400 and has a leap day, unlike 1900 in the rejected rows.
  EXPECT_EQ(format_utc(from_unix({951782400, 0}), Fraction::kOmit), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace vellico::web::rfc3339
