// Semantic Versioning 2.0.0 (https://semver.org/spec/v2.0.0.html): strict parsing, the
// canonical text, precedence, and the total order and equality the update check uses.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vellico::web::semver {

// A parsed version. `pre_release` and `build` hold the dot-separated identifiers as written
// (without the leading "-" or "+"); empty means absent, which the grammar makes unambiguous
// because an identifier is never empty.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // Exact equality: every part, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
  // The total order of compare(): consistent with ==.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

enum class ParseErrorKind {
  kEmpty,                // empty text
  kUnexpectedEnd,        // the text stops inside the version core or after "-", "+" or "."
  kUnexpectedCharacter,  // a character the grammar does not allow at that place
  kLeadingZero,          // a numeric core part or numeric pre-release identifier like "01"
  kNumberTooLarge,       // a core number above 2^64 - 1
  kEmptyIdentifier,      // ".." or a trailing "." in the pre-release or build part
};

// Where in the grammar the fault is.
enum class VersionPart { kMajor, kMinor, kPatch, kPreRelease, kBuild };

struct ParseError {
  ParseErrorKind kind;
  VersionPart part;
  std::size_t offset;  // byte offset in the text

  // An English sentence, e.g. "invalid leading zero in minor version number at offset 2".
  [[nodiscard]] std::string message() const;
};

// Strict parse of the whole text by the SemVer 2.0.0 grammar: no surrounding whitespace, no
// "v" prefix, no missing minor or patch. Numbers of the core must fit 64 bits.
[[nodiscard]] std::expected<Version, ParseError> parse(std::string_view text);

// The canonical text: major.minor.patch, then "-" pre-release and "+" build when present.
// parse(to_string(v)) == v, and to_string(parse(t)) == t for every accepted t.
[[nodiscard]] std::string to_string(const Version& version);

// Removes every leading "v" character ("v1.2.3" and "vv1.2.3" give "1.2.3"). Update
// manifests and signed version fields may carry such a prefix; parse() itself rejects it.
[[nodiscard]] std::string_view strip_leading_v(std::string_view text);

// SemVer 2.0.0 §11 precedence: core numbers numerically; a pre-release sorts before the
// release; pre-release identifiers field by field (numeric ones numerically and before
// alphanumeric ones, alphanumeric ones in ASCII order, a shorter list first when all shared
// fields are equal). Build metadata is ignored, so 1.0.0+a and 1.0.0+b are equivalent.
[[nodiscard]] std::weak_ordering compare_precedence(const Version& a, const Version& b);

// The update check's order: precedence as above, then build metadata compared the same field
// by field way (no build metadata sorts first). Build identifiers may have leading zeros;
// numeric ones compare by value, and equal values by length, so "1" < "01" and the order
// stays consistent with exact equality.
[[nodiscard]] std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace vellico::web::semver
