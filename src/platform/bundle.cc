/*
 * Embeds a marker whose last three letters name a package format, and decodes those letters at run
 * time. The build macro supplies the letters, with a fallback when it is empty.
 */
#include "platform/bundle.h"

#ifndef VELLICO_BUNDLE_TYPE
#define VELLICO_BUNDLE_TYPE ""
#endif

namespace vellico::platform {
namespace {

constexpr std::string_view kType = VELLICO_BUNDLE_TYPE;
// make_marker copies exactly three letters, so a shorter value would be read past its end.
static_assert(kType.empty() || kType.size() == 3, "VELLICO_BUNDLE_TYPE must be empty or 3 letters");

struct Marker {
  // The extra character stays zero and ends the text.
  char text[kBundleMarkerSize + 1];
};

constexpr Marker make_marker() {
  Marker marker{};
  // "UNK" matches no known kind, so it decodes to nullopt.
  const std::string_view ending = kType.empty() ? std::string_view("UNK") : kType;
  for (std::size_t i = 0; i < kBundleMarkerPrefix.size(); ++i)
    marker.text[i] = kBundleMarkerPrefix[i];
  for (std::size_t i = 0; i < 3; ++i) marker.text[kBundleMarkerPrefix.size() + i] = ending[i];
  return marker;
}

// Kept in the binary and read through a volatile access so the compiler can neither drop nor
// fold it: a rewritten marker is what the program sees.
[[gnu::used]] volatile const Marker kMarker = make_marker();

constexpr std::size_t kKindLetters = 3;

}  // namespace

std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker) {
  // Keeps the subtraction below from wrapping around. The prefix is not checked: "DEB" alone gives
  // kDeb.
  if (marker.size() < kKindLetters) return std::nullopt;
  const auto kind = marker.substr(marker.size() - kKindLetters);
  if (kind == "DEB") return BundleKind::kDeb;
  if (kind == "RPM") return BundleKind::kRpm;
  if (kind == "APP") return BundleKind::kAppImage;
  if (kind == "MSI") return BundleKind::kMsi;
  if (kind == "NSS") return BundleKind::kNsis;
  return std::nullopt;
}

std::string_view bundle_kind_name(BundleKind kind) {
  switch (kind) {
    case BundleKind::kDeb:
      return "deb";
    case BundleKind::kRpm:
      return "rpm";
    case BundleKind::kAppImage:
      return "appimage";
    case BundleKind::kMsi:
      return "msi";
    case BundleKind::kNsis:
      return "nsis";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

std::string built_in_bundle_marker() {
  std::string out(kBundleMarkerSize, '\0');
  // Copied one character at a time because std::string cannot be built directly from a volatile
  // array.
  for (std::size_t i = 0; i < kBundleMarkerSize; ++i) out[i] = kMarker.text[i];
  return out;
}

std::optional<BundleKind> built_in_bundle_kind() {
  return bundle_kind_from_marker(built_in_bundle_marker());
}

}  // namespace vellico::platform
