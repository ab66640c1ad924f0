/*
 * Checks version parsing, printing, ordering and the removal of a leading "v". Parsed versions are
 * compared in two ways: compare_precedence follows SemVer and ignores build metadata, while
 * compare and the operators go on into it and give a total order. Most tests build their versions
 * through v(), and the ordering tests pass sorted lists to expect_ascending.
 */
#include "web/semver/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellico::web::semver {
namespace {

// Parses text that is expected to be valid. A failure is recorded with EXPECT because the ASSERT
// macros need a function returning void; error() is evaluated only when the check fails.
Version v(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message();
  // Falls back to a default version so that the calling test can run on after a failed parse.
  return parsed.value_or(Version{});
}

// The validity list that accompanies the regular expressions of the SemVer 2.0.0 FAQ.
TEST(Semver, ValidFormsParseAndPrintBackUnchanged) {
  // The first hyphen after the patch number starts the pre-release, and later ones belong to its
  // identifiers: "1.2.3----RC-SNAPSHOT.12" has "---RC-SNAPSHOT" as its first. "0A" may start with
  // a zero because it is not numeric. The last row is 2^64 - 1, the largest core number that fits.
  const std::string_view valid[] = {
      "0.0.4",
      "1.2.3",
      "10.20.30",
      "1.1.2-prerelease+meta",
      "1.1.2+meta",
      "1.1.2+meta-valid",
      "1.0.0-alpha",
      "1.0.0-beta",
      "1.0.0-alpha.beta",
      "1.0.0-alpha.beta.1",
      "1.0.0-alpha.1",
      "1.0.0-alpha0.valid",
      "1.0.0-alpha.0valid",
      "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
      "1.0.0-rc.1+build.1",
      "2.0.0-rc.1+build.123",
      "1.2.3-beta",
      "10.2.3-DEV-SNAPSHOT",
      "1.2.3-SNAPSHOT-123",
      "2.0.0+build.1848",
      "2.0.1-alpha.1227",
      "1.0.0-alpha+beta",
      "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
      "1.2.3----R-S.12.9.1--.12+meta",
      "1.2.3----RC-SNAPSHOT.12.9.1--.12",
      "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
      "1.0.0-0A.is.legal",
      "18446744073709551615.0.0",
  };
  for (const auto text : valid) EXPECT_EQ(to_string(v(text)), text);
  const Version full = v("1.2.3-rc.1+build.5");
  EXPECT_EQ(full.major, 1u);
  EXPECT_EQ(full.minor, 2u);
  EXPECT_EQ(full.patch, 3u);
  EXPECT_EQ(full.pre_release, "rc.1");
  EXPECT_EQ(full.build, "build.5");
}

TEST(Semver, InvalidFormsAreRejectedWithTheirFault) {
  struct Case {
    std::string_view text;
    ParseErrorKind kind;
    // The part being read or expected next: "1" ends where the minor number is due, and
    // "1.2-SNAPSHOT" has a hyphen where the patch's dot belongs. After a complete patch number, a
    // stray character still counts against the patch.
    VersionPart part;
  };
  using K = ParseErrorKind;
  using P = VersionPart;
  // An identifier missing at the end of the text is an unexpected end, as in "1.0.0-alpha."; one
  // cut short by another separator is an empty identifier, as in "1.0.0-alpha..". The first fault
  // wins, so the double dot is reported before the end is reached.
  const Case cases[] = {
      {"", K::kEmpty, P::kMajor},
      {"1", K::kUnexpectedEnd, P::kMinor},
      {"1.2", K::kUnexpectedEnd, P::kPatch},
      {"1.2.", K::kUnexpectedEnd, P::kPatch},
      {"1.2.3.4", K::kUnexpectedCharacter, P::kPatch},
      {"1.2.3.DEV", K::kUnexpectedCharacter, P::kPatch},
      {"1.2-SNAPSHOT", K::kUnexpectedCharacter, P::kPatch},
      {"01.1.1", K::kLeadingZero, P::kMajor},
      {"1.01.1", K::kLeadingZero, P::kMinor},
      {"1.1.01", K::kLeadingZero, P::kPatch},
      {"1.2.3-0123", K::kLeadingZero, P::kPreRelease},
      {"1.2.3-0123.0123", K::kLeadingZero, P::kPreRelease},
      {"1.1.2+.123", K::kEmptyIdentifier, P::kBuild},
      {"+invalid", K::kUnexpectedCharacter, P::kMajor},
      {"-invalid", K::kUnexpectedCharacter, P::kMajor},
      {"alpha", K::kUnexpectedCharacter, P::kMajor},
      {"1.0.0-alpha_beta", K::kUnexpectedCharacter, P::kPreRelease},
      {"1.0.0-alpha..", K::kEmptyIdentifier, P::kPreRelease},
      {"1.0.0-alpha..1", K::kEmptyIdentifier, P::kPreRelease},
      {"1.0.0-alpha.", K::kUnexpectedEnd, P::kPreRelease},
      {"1.0.0-", K::kUnexpectedEnd, P::kPreRelease},
      {"1.0.0+", K::kUnexpectedEnd, P::kBuild},
      {"1.0.0-+meta", K::kEmptyIdentifier, P::kPreRelease},
      {"9.8.7+meta+meta", K::kUnexpectedCharacter, P::kBuild},
      {"9.8.7-whatever+meta+meta", K::kUnexpectedCharacter, P::kBuild},
      {"v1.2.3", K::kUnexpectedCharacter, P::kMajor},
      {" 1.2.3", K::kUnexpectedCharacter, P::kMajor},
      {"1.2.3 ", K::kUnexpectedCharacter, P::kPatch},
      {"1.2.3-a b", K::kUnexpectedCharacter, P::kPreRelease},
      {"1.2.3-\xC3\xA9", K::kUnexpectedCharacter, P::kPreRelease},
      // No numeric limit in SemVer, but the core numbers are held in 64 bits.
      {"18446744073709551616.0.0", K::kNumberTooLarge, P::kMajor},
      {"99999999999999999999999.999999999999999999.99999999999999999", K::kNumberTooLarge,
       P::kMajor},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().kind, c.kind) << c.text << ": " << result.error().message();
    EXPECT_EQ(result.error().part, c.part) << c.text << ": " << result.error().message();
  }
  // Offsets count from 0, and this one points at the zero itself.
  EXPECT_EQ(parse("1.01.1").error().message(),
            "invalid leading zero in minor version number at offset 2");
  // An unexpected end is reported without an offset.
  EXPECT_EQ(parse("1.2").error().message(),
            "unexpected end of input while parsing patch version number");
}

// Each entry is strictly greater than the one before, in both orders.
void expect_ascending(const std::vector<std::string_view>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Runs over all ordered pairs, not just neighbours, so an order that is not transitive or not
    // symmetric shows up. Equal entries may not appear twice in a list, since different positions
    // must compare as unequal.
    for (std::size_t j = 0; j < list.size(); ++j) {
      const Version a = v(list[i]);
      const Version b = v(list[j]);
      EXPECT_EQ(compare(a, b), j == i  ? std::strong_ordering::equal
                               : i < j ? std::strong_ordering::less
                                       : std::strong_ordering::greater)
          << list[i] << " vs " << list[j];
    }
  }
}

// SemVer 2.0.0 §11: 1.0.0-alpha < 1.0.0-alpha.1 < ... < 1.0.0, and the core numbers.
TEST(Semver, PrecedenceOfTheStandardsExample) {
  // "beta.2" comes before "beta.11" because numeric fields compare as numbers; as text, "11" would
  // come first.
  const std::vector<std::string_view> list = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "2.0.0",
      "2.1.0",       "2.1.1",
  };
  expect_ascending(list);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    EXPECT_TRUE(compare_precedence(v(list[i]), v(list[i + 1])) < 0) << list[i];
  }
}

TEST(Semver, PreReleaseFieldRules) {
  // The row beyond 64 bits holds 2^64, so fields cannot be compared by converting them to a 64-bit
  // integer. With equal leading fields, the longer list is greater: "a" < "a.0". "a-" follows
  // "a.b" because the first fields "a-" and "a" already decide; comparing the whole text would
  // reverse them, as "-" sorts before "." in ASCII.
  expect_ascending({
      "0.2.0-beta.1",
      "0.2.0",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-10",                    // numeric fields numerically
      "1.0.0-18446744073709551616",  // beyond 64 bits still numeric
      "1.0.0-1a",                    // alphanumeric after numeric
      "1.0.0-A",
      "1.0.0-Z",
      "1.0.0-a",  // ASCII: upper case before lower case
      "1.0.0-a.0",
      "1.0.0-a.b",
      "1.0.0-a-",
      "10.0.0",
      "18446744073709551615.0.0",
  });
}

// The update check's order goes on into build metadata; SemVer precedence ignores it.
TEST(Semver, BuildMetadataOrdersOnlyInTheTotalOrder) {
  // Build metadata only breaks ties: "1.0.0-rc.1+zzz" stays below "1.0.0" whatever its build says.
  // No build comes before any build, and the fields then follow the pre-release rules, so "2"
  // precedes "10" and both precede "build". Leading zeros are allowed here, which is why "1" and
  // "01" need a tie-break of their own.
  expect_ascending({
      "1.0.0-rc.1+zzz",
      "1.0.0",
      "1.0.0+0",
      "1.0.0+1",
      "1.0.0+01",  // equal value: the longer text after
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+build",
      "1.0.0+build.2",
      "1.0.0+build.10",
      "1.0.0+build.10.a",
      "1.0.1",
  });
  EXPECT_TRUE(compare_precedence(v("1.0.0+a"), v("1.0.0+b")) == 0);
  EXPECT_TRUE(compare_precedence(v("1.0.0"), v("1.0.0+b")) == 0);
}

TEST(Semver, EqualityIsExactIncludingBuild) {
  EXPECT_EQ(v("1.2.3+b.1"), v("1.2.3+b.1"));
  // Equality agrees with the total order, which also keeps "1" and "01" apart.
  EXPECT_NE(v("1.2.3+b.1"), v("1.2.3+b.01"));
  EXPECT_NE(v("1.2.3"), v("1.2.3+0"));
  EXPECT_NE(v("1.2.3-rc"), v("1.2.3"));
  // The operators use the total order; compare_precedence would call these two equal.
  EXPECT_TRUE(v("1.2.3+b") > v("1.2.3"));
  EXPECT_TRUE(v("1.2.3-rc") < v("1.2.3"));
}

TEST(Semver, StripLeadingV) {
  // All leading lower-case "v" characters go, but an upper-case one, or one behind a space, stays.
  // A bare "v" becomes empty text, which parse() then refuses.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"v0.3.0", "0.3.0"},  {"vvv0.3.0", "0.3.0"},  {"0.3.0", "0.3.0"},     {"v", ""}, {"", ""},
      {"V0.3.0", "V0.3.0"}, {" v0.3.0", " v0.3.0"}, {"0.3.0-v", "0.3.0-v"},
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_leading_v(text), stripped) << text;
  // Stripping has to come first, as parse() rejects a leading "v".
  EXPECT_EQ(v(strip_leading_v("v0.3.0")), v("0.3.0"));
}

}  // namespace
}  // namespace vellico::web::semver
