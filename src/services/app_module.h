// The `app` module: the application's identity and installer type for the page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The version of the host bridge runtime, as `plugin:app|bridge_version` reports it.
inline constexpr std::string_view kBridgeVersion = "2.12.7";

// What the module answers from: the manifest's identity and the build's installer marker.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string bridge_version = std::string(kBridgeVersion);
  // The fixed-width installer marker of the executable (bundle_marker()).
  std::string bundle_marker;
};

// The installer type for a marker: its last three letters DEB, RPM, APP, MSI or NSS give
// "deb", "rpm", "appimage", "msi" or "nsis"; anything else gives none.
[[nodiscard]] std::optional<std::string_view> bundle_type_from_marker(std::string_view marker);

// The marker text built into this executable. The packaging step rewrites its last three
// letters in the binary, so it is read at run time, never folded into a constant.
[[nodiscard]] std::string bundle_marker();

// The marker is this many bytes wide, so the packaging step can find and rewrite it in place.
inline constexpr std::size_t kBundleMarkerSize = 27;

// Answers name, version, identifier, bridge_version, bundle_type and
// supports_multiple_windows. register_listener and remove_listener are not provided here, so
// they end in "Command {} not found".
[[nodiscard]] std::shared_ptr<bridge::Module> make_app_module(AppInfo info);

}  // namespace vellico::services
