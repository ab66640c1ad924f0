/*
 * Parses semantic versions strictly, writes them back as text, and orders them. Parsing uses one
 * cursor and stops at the first fault, recorded with its kind, grammar part and offset.
 * Pre-release and build metadata stay unsplit text, and ordering walks their dot-separated
 * identifiers at each comparison. Ordering has two layers: precedence ignores build metadata, and
 * the total order adds it as the last tie-break, so parsed versions compare equal only when they
 * are identical.
 */
#include "web/semver/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace vellico::web::semver {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::ranges::all_of(identifier, is_digit);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Version, ParseError> run() {
    // Handled apart because number() would report an empty text as kUnexpectedEnd.
    if (text_.empty()) {
      fail(ParseErrorKind::kEmpty, VersionPart::kMajor);
      return std::unexpected(error_);
    }
    Version version;
    // <version core> ::= <major> "." <minor> "." <patch>
    if (!number(VersionPart::kMajor, version.major) || !dot(VersionPart::kMinor) ||
        !number(VersionPart::kMinor, version.minor) || !dot(VersionPart::kPatch) ||
        !number(VersionPart::kPatch, version.patch)) {
      return std::unexpected(error_);
    }
    if (at_end()) return version;
    // "-" has to be tested before "+": a hyphen after "+" is an ordinary identifier character, so
    // 1.0.0+a-b has build "a-b" and no pre-release.
    if (peek() == '-') {
      ++pos_;
      if (!identifiers(VersionPart::kPreRelease, version.pre_release)) {
        return std::unexpected(error_);
      }
    }
    if (!at_end() && peek() == '+') {
      ++pos_;
      if (!identifiers(VersionPart::kBuild, version.build)) return std::unexpected(error_);
    }
    if (!at_end()) {
      fail(ParseErrorKind::kUnexpectedCharacter,
           version.build.empty() && version.pre_release.empty() ? VersionPart::kPatch
           : version.build.empty()                              ? VersionPart::kPreRelease
                                                                : VersionPart::kBuild);
      return std::unexpected(error_);
    }
    return version;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Records the fault at the current position; returns false for the callers' convenience.
  bool fail(ParseErrorKind kind, VersionPart part) {
    // The offset comes from pos_, so a caller that wants the start of a number or identifier
    // reported must move pos_ back first.
    error_ = ParseError{kind, part, pos_};
    return false;
  }

  // `next` is the part the dot leads to, so "1.2" fails as an unexpected end in kPatch, not in
  // kMinor.
  bool dot(VersionPart next) {
    if (at_end()) return fail(ParseErrorKind::kUnexpectedEnd, next);
    if (peek() != '.') return fail(ParseErrorKind::kUnexpectedCharacter, next);
    ++pos_;
    return true;
  }

  // <numeric identifier> ::= "0" | <positive digit> | <positive digit> <digits>
  bool number(VersionPart part, std::uint64_t& out) {
    if (at_end()) return fail(ParseErrorKind::kUnexpectedEnd, part);
    if (!is_digit(peek())) return fail(ParseErrorKind::kUnexpectedCharacter, part);
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    for (; !at_end() && is_digit(peek()); ++pos_) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. With value
      // 1844674407370955161, digit 5 passes because (max - 5) / 10 is that same number, while
      // digit 6 fails because (max - 6) / 10 is one less.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        pos_ = start;
        return fail(ParseErrorKind::kNumberTooLarge, part);
      }
      value = value * 10 + digit;
    }
    // A lone "0" has length 1 and passes; "01" fails with the offset of its "0".
    if (text_[start] == '0' && pos_ - start > 1) {
      pos_ = start;
      return fail(ParseErrorKind::kLeadingZero, part);
    }
    out = value;
    return true;
  }

  // <dot-separated pre-release identifiers> / <dot-separated build identifiers>: non-empty
  // runs of [0-9A-Za-z-] joined by "."; numeric pre-release identifiers have no leading zero.
  bool identifiers(VersionPart part, std::string& out) {
    const std::size_t start = pos_;
    while (true) {
      const std::size_t identifier_start = pos_;
      while (!at_end() && is_identifier_character(peek())) ++pos_;
      const std::string_view identifier = text_.substr(identifier_start, pos_ - identifier_start);
      // An empty run means a separator had no identifier after it. "1.0.0-" is an unexpected end,
      // while "1.0.0-a..b" is an empty identifier at offset 8.
      if (identifier.empty()) {
        if (at_end()) return fail(ParseErrorKind::kUnexpectedEnd, part);
        return fail(peek() == '.' || peek() == '+' ? ParseErrorKind::kEmptyIdentifier
                                                   : ParseErrorKind::kUnexpectedCharacter,
                    part);
      }
      // Applies to all-digit pre-release identifiers only: "01" fails, but "0" and "01a" pass, and
      // build metadata may hold "001".
      if (part == VersionPart::kPreRelease && is_numeric(identifier) && identifier.size() > 1 &&
          identifier.front() == '0') {
        pos_ = identifier_start;
        return fail(ParseErrorKind::kLeadingZero, part);
      }
      if (at_end() || peek() != '.') break;
      ++pos_;
    }
    // Stored as one run with its dots, and only on success, so a non-empty field means the part
    // was present.
    out = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  ParseError error_{};
};

std::string_view part_name(VersionPart part) {
  switch (part) {
    case VersionPart::kMajor:
      return "major version number";
    case VersionPart::kMinor:
      return "minor version number";
    case VersionPart::kPatch:
      return "patch version number";
    case VersionPart::kPreRelease:
      return "pre-release identifier";
    case VersionPart::kBuild:
      return "build metadata";
  }
  return "version";
}

// Two digit strings by numeric value, leading zeros ignored.
std::strong_ordering compare_digit_strings(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view sa = significant(a);
  const std::string_view sb = significant(b);
  // Without leading zeros the longer string is the larger number, and at equal length byte order
  // is numeric order: "10" beats "9" by length. Nothing is converted to an integer, so identifiers
  // of any length compare without overflow.
  if (const auto c = sa.size() <=> sb.size(); c != 0) return c;
  return sa <=> sb;
}

// SemVer 2.0.0 §11.4, applied to pre-release identifiers and (by the update check) to build
// metadata alike. Numeric identifiers with equal values but different leading zeros (build
// metadata only) are ordered by length so that distinct texts never compare equal.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (true) {
    // Also ends the loop when both lists run out together, as equal. Since false sorts before
    // true, "alpha" comes before "alpha.1". This relies on identifiers never being empty, because
    // an empty rest stands for the end of the list.
    if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();  // the shorter list first
    const std::size_t a_dot = a.find('.');
    const std::size_t b_dot = b.find('.');
    const std::string_view fa = a.substr(0, a_dot);
    const std::string_view fb = b.substr(0, b_dot);
    const bool na = is_numeric(fa);
    const bool nb = is_numeric(fb);
    std::strong_ordering field = std::strong_ordering::equal;
    if (na && nb) {
      field = compare_digit_strings(fa, fb);
      // Separates equal values such as "1" and "01", with the shorter first.
      if (field == 0) field = fa.size() <=> fb.size();
    } else if (na != nb) {
      field = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      field = fa <=> fb;  // std::string_view compares bytes as unsigned: ASCII order
    }
    if (field != 0) return field;
    // Drops the compared identifier and its dot; without a dot nothing is left, and the next pass
    // ends the loop.
    a = a_dot == std::string_view::npos ? std::string_view{} : a.substr(a_dot + 1);
    b = b_dot == std::string_view::npos ? std::string_view{} : b.substr(b_dot + 1);
  }
}

}  // namespace

std::string ParseError::message() const {
  switch (kind) {
    case ParseErrorKind::kEmpty:
      return "empty string, expected a semantic version";
    case ParseErrorKind::kUnexpectedEnd:
      return fmt::format("unexpected end of input while parsing {}", part_name(part));
    case ParseErrorKind::kUnexpectedCharacter:
      return fmt::format("unexpected character in {} at offset {}", part_name(part), offset);
    case ParseErrorKind::kLeadingZero:
      return fmt::format("invalid leading zero in {} at offset {}", part_name(part), offset);
    case ParseErrorKind::kNumberTooLarge:
      return fmt::format("{} at offset {} exceeds 18446744073709551615", part_name(part), offset);
    case ParseErrorKind::kEmptyIdentifier:
      return fmt::format("empty identifier segment in {} at offset {}", part_name(part), offset);
  }
  return "invalid semantic version";
}

std::expected<Version, ParseError> parse(std::string_view text) {
  return Parser(text).run();
}

std::string to_string(const Version& version) {
  std::string out = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre_release.empty()) out += '-' + version.pre_release;
  if (!version.build.empty()) out += '+' + version.build;
  return out;
}

// Removes lower-case "v" only, and text made of nothing else gives an empty view. Otherwise the
// result points into the caller's text, which must outlive it.
std::string_view strip_leading_v(std::string_view text) {
  const std::size_t first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::weak_ordering compare_precedence(const Version& a, const Version& b) {
  // §11.2: major, minor and patch numerically.
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // §11.3: a pre-release version has lower precedence than the normal version.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // The operands are swapped so that having a pre-release sorts lower: for 1.0.0-a against 1.0.0
    // this is false <=> true, which is less. Two releases give equal.
    return !b.pre_release.empty() <=> !a.pre_release.empty();
  }
  // §11.4: identifier by identifier.
  return compare_identifiers(a.pre_release, b.pre_release);
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (const auto c = compare_precedence(a, b); c != 0) {
    // A weak ordering does not convert to a strong one, so the result is mapped by hand.
    return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Equal precedence means equal core and equal pre-release text (identifiers compare equal
  // only when identical), so only the build metadata is left.
  return compare_identifiers(a.build, b.build);
}

// Supplies <, >, <= and >= for Version; == uses the defaulted member-by-member comparison instead,
// so the two must keep agreeing on what is equal.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  return compare(a, b);
}

}  // namespace vellico::web::semver
