#include "update/platform_facts.h"

#include "update/bundle_marker.h"

namespace vellico::update {
namespace {

// Kept in the executable as data and read through a volatile pointer, so the compiler can
// neither drop nor fold it and a rewritten marker is what the program sees.
[[gnu::used]] const volatile char kBundleMarker[] = VELLICO_BUNDLE_MARKER;

constexpr std::size_t kKindLetters = 3;

}  // namespace

std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker) {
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
  return "unknown";
}

std::string built_in_bundle_marker() {
  std::string marker;
  for (std::size_t i = 0; i + 1 < sizeof kBundleMarker; ++i) marker.push_back(kBundleMarker[i]);
  return marker;
}

std::optional<BundleKind> built_in_bundle_kind() {
  return bundle_kind_from_marker(built_in_bundle_marker());
}

std::vector<std::string> PlatformFacts::target_candidates() const {
  std::vector<std::string> keys;
  if (bundle) keys.push_back(os + "-" + arch + "-" + std::string(bundle_kind_name(*bundle)));
  keys.push_back(os + "-" + arch);
  return keys;
}

std::string_view PlatformFacts::bundle_name() const {
  return bundle ? bundle_kind_name(*bundle) : "unknown";
}

std::expected<PlatformFacts, Error> current_platform() {
  PlatformFacts facts;
#if defined(_WIN32)
  facts.os = "windows";
#elif defined(__linux__)
  facts.os = "linux";
#elif defined(__APPLE__)
  facts.os = "darwin";
#else
  return std::unexpected(Error(ErrorCode::kUnsupportedOs));
#endif
#if defined(__x86_64__) || defined(_M_X64)
  facts.arch = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  facts.arch = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  facts.arch = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  facts.arch = "arm";
#else
  return std::unexpected(Error(ErrorCode::kUnsupportedArch));
#endif
  facts.bundle = built_in_bundle_kind();
  return facts;
}

}  // namespace vellico::update
