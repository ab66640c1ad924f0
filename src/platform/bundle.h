// The installer kind this executable was packaged for. The build writes a fixed-width marker
// text into the binary; the packaging step may rewrite its last three letters in place, so
// the marker is read at run time, never folded into a constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellico::platform {

enum class BundleKind : std::uint8_t { kDeb, kRpm, kAppImage, kMsi, kNsis };

// "__VELLICO__BUNDLE_TYPE__" and three letters: fixed width, so packaging can find and
// rewrite it without moving anything.
inline constexpr std::string_view kBundleMarkerPrefix = "__VELLICO__BUNDLE_TYPE__";
inline constexpr std::size_t kBundleMarkerSize = kBundleMarkerPrefix.size() + 3;

// The kind a marker names by its last three letters (DEB, RPM, APP, MSI, NSS); none for
// anything else ("UNK" in an unpackaged build).
[[nodiscard]] std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker);

// "deb", "rpm", "appimage", "msi", "nsis".
[[nodiscard]] std::string_view bundle_kind_name(BundleKind kind);

// The marker built into this executable, and the kind it names.
[[nodiscard]] std::string built_in_bundle_marker();
[[nodiscard]] std::optional<BundleKind> built_in_bundle_kind();

}  // namespace vellico::platform
