// The compiled-in application manifest: identity, windows, frontend addresses, module
// configuration. Built once at start-up and immutable afterwards.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_record.h"
#include "web/semver/semver.h"

namespace vellico::shell {

// The package record the application queries and the update check answer from.
struct PackageRecord {
  std::string name;
  web::semver::Version version;
  std::vector<std::string> authors;
  std::string description;
  std::string short_name;
};

// How the page-side bridge runs. The shell sets no content security policy, leaves the page's
// object prototype unfrozen and uses the plain ("brownfield") mode without an isolation frame.
struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
};

struct AppManifest {
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  std::vector<WindowRecord> windows;
  // Base of every page path of the application's own content: an absolute URL whose path is "/".
  std::string frontend_origin;
  // Recorded for tooling; the shell never loads it.
  std::string dev_server;
  // The global page API: when present, the API scripts of these modules are added to every
  // new web view, in this order ("core" is the bridge's own).
  std::optional<std::vector<std::string>> global_page_api;
  SecuritySettings security;
  // Module name → that module's settings.
  nlohmann::json module_config = nlohmann::json::object();
  // Packaging only; nothing reads it at run time.
  std::vector<std::string> bundle_icons;
};

// The package record of this build.
[[nodiscard]] PackageRecord package_record();

// The manifest of this build, from the CMake cache variables.
[[nodiscard]] AppManifest compiled_manifest();

}  // namespace vellico::shell
