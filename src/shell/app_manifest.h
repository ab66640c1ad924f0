// The compiled-in application manifest: identity, windows, frontend addresses, module
// configuration. Built once at start-up and immutable afterwards.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/window_record.h"

namespace vellico::shell {

struct AppManifest {
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  std::vector<WindowRecord> windows;
  // Base of every page path of the application's own content: an absolute URL whose path is "/".
  std::string frontend_origin;
  // Recorded for tooling; the shell never loads it.
  std::string dev_server;
  // Module name → that module's settings.
  nlohmann::json module_config = nlohmann::json::object();
};

// The manifest of this build, from the CMake cache variables.
[[nodiscard]] AppManifest compiled_manifest();

}  // namespace vellico::shell
