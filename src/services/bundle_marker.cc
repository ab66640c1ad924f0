// The installer marker. VELLICO_BUNDLE_TYPE comes from the build (NSS, MSI, DEB, RPM, APP or
// empty); an empty type leaves the ending "UNK", which names no installer.
#include <cstddef>
#include <string>
#include <string_view>

#include "services/app_module.h"

#ifndef VELLICO_BUNDLE_TYPE
#define VELLICO_BUNDLE_TYPE ""
#endif

namespace vellico::services {
namespace {

// The packaging step looks for this prefix and rewrites the three letters after it.
constexpr std::string_view kPrefix = "__VELLICO__BUNDLE_TYPE__";
constexpr std::string_view kType = VELLICO_BUNDLE_TYPE;
static_assert(kPrefix.size() + 3 == kBundleMarkerSize);
static_assert(kType.empty() || kType.size() == 3, "VELLICO_BUNDLE_TYPE must be empty or 3 letters");

struct Marker {
  char text[kBundleMarkerSize + 1];
};

constexpr Marker make_marker() {
  Marker marker{};
  const std::string_view ending = kType.empty() ? std::string_view("UNK") : kType;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) marker.text[i] = kPrefix[i];
  for (std::size_t i = 0; i < 3; ++i) marker.text[kPrefix.size() + i] = ending[i];
  return marker;
}

// Kept in the binary and read through a volatile access so the compiler cannot fold it.
[[gnu::used]] volatile const Marker kMarker = make_marker();

}  // namespace

std::string bundle_marker() {
  std::string out(kBundleMarkerSize, '\0');
  for (std::size_t i = 0; i < kBundleMarkerSize; ++i) out[i] = kMarker.text[i];
  return out;
}

}  // namespace vellico::services
