#include "update/version.h"

#include <regex>

namespace vellico::update {
namespace {

// Semantic Versioning 2.0,
// https://semver.org/#is-there-a-suggested-regular-expression-regex-to-check-a-semver-string
bool is_semver(std::string_view text) {
  static const std::regex kSemver(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return std::regex_match(text.begin(), text.end(), kSemver);
}

}  // namespace

std::string_view strip_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

bool same_version(std::string_view a, std::string_view b) {
  const auto va = strip_v(a);
  const auto vb = strip_v(b);
  // A valid semantic version has exactly one spelling (no leading zeros, no optional parts),
  // so equality as versions is equality of the texts.
  if (is_semver(va) && is_semver(vb)) return va == vb;
  return a == b;
}

}  // namespace vellico::update
