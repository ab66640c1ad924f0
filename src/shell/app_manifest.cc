#include "shell/app_manifest.h"

#include "shell/build_config.h"

namespace vellico::shell {

AppManifest compiled_manifest() {
  AppManifest manifest;
  manifest.app_name = "Vellico";
  manifest.app_version = std::string(build_config::kVersion);
  manifest.app_identifier = "com.vellico.desktop";
  manifest.windows.push_back(main_window_record());
  manifest.frontend_origin = std::string(build_config::kFrontendOrigin);
  manifest.dev_server = "http://localhost:8092/";
  manifest.module_config["updater"] = {
      {"endpoints", nlohmann::json::array({std::string(build_config::kUpdateEndpoint)})},
      {"pubkey", std::string(build_config::kUpdaterPubkey)},
      {"windows", {{"installMode", "passive"}}},
  };
  return manifest;
}

}  // namespace vellico::shell
