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
  manifest.global_page_api = {{"core", "dialog", "http", "opener", "updater"}};
  manifest.module_config["updater"] = {
      {"endpoints", nlohmann::json::array({std::string(build_config::kUpdateEndpoint)})},
      {"pubkey", std::string(build_config::kUpdaterPubkey)},
      {"windows", {{"installMode", "passive"}}},
      // Releases are signed with "version:X" in the trusted comment, so a signature made for
      // one release cannot be replayed for another.
      {"requireSignedVersion", true},
  };
  manifest.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
  return manifest;
}

PackageRecord package_record() {
  return {
      .name = "Vellico",
      // The project version is a CMake version (digits and dots), always valid semver here.
      .version = web::semver::parse(build_config::kVersion).value(),
      .authors = {},
      .description = "Vellico desktop shell",
      .short_name = "vellico-desktop",
  };
}

}  // namespace vellico::shell
