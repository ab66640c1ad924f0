// Semver parsing of arbitrary text, and the orders on pairs of versions. The input is split
// at its first newline into two candidate versions.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/semver/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web::semver;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string_view first = text.substr(0, newline);
  const auto a = parse(first);
  if (a && to_string(*a) != first) std::abort();
  if (newline == std::string_view::npos || !a) return 0;
  const auto b = parse(strip_leading_v(text.substr(newline + 1)));
  if (!b) return 0;
  const auto ab = compare(*a, *b);
  const auto ba = compare(*b, *a);
  // Antisymmetric, consistent with ==, and refining precedence.
  if ((ab < 0) != (ba > 0) || (ab == 0) != (*a == *b)) std::abort();
  const auto precedence = compare_precedence(*a, *b);
  if (precedence != 0 && (precedence < 0) != (ab < 0)) std::abort();
  return 0;
}
