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
  // The executable's installer marker (platform::built_in_bundle_marker()).
  std::string bundle_marker;
};

// Answers name, version, identifier, bridge_version, bundle_type and
// supports_multiple_windows. register_listener and remove_listener are not provided here, so
// they end in "Command {} not found".
[[nodiscard]] std::shared_ptr<bridge::Module> make_app_module(AppInfo info);

}  // namespace vellico::services
