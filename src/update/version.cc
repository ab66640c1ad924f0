/*
 * Compares version texts by parsed value, so "v1.2.3" equals "1.2.3".
 */
#include "update/version.h"

#include "web/semver/semver.h"

namespace vellico::update {

std::string_view strip_v(std::string_view text) {
  return web::semver::strip_leading_v(text);
}

bool same_version(std::string_view a, std::string_view b) {
  const auto va = web::semver::parse(strip_v(a));
  const auto vb = web::semver::parse(strip_v(b));
  if (va && vb) return *va == *vb;  // exact equality, build metadata included
  // Also reached when only one parses; "v" prefixes then count.
  return a == b;
}

}  // namespace vellico::update
