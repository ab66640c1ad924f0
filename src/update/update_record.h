// From a valid update manifest to an update: the version rules, the choice of the target
// entry, the update record that download and installation act on, and its public metadata.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "update/error.h"
#include "update/installer.h"
#include "update/manifest.h"
#include "update/platform_facts.h"
#include "update/request_url.h"
#include "update/settings.h"
#include "web/semver/semver.h"

namespace vellico::update {

// `offered` is an update for `current`.
using VersionRule =
    std::function<bool(const web::semver::Version& current, const web::semver::Version& offered)>;

// Offered only when greater (precedence, then build metadata field by field).
[[nodiscard]] bool newer_rule(const web::semver::Version& current,
                              const web::semver::Version& offered);
// Offered when not exactly equal, build metadata included.
[[nodiscard]] bool differs_rule(const web::semver::Version& current,
                                const web::semver::Version& offered);

// Everything an updater made from application state knows before it asks the server.
struct Updater {
  UpdaterSettings settings;
  RequestSettings request;
  std::string product_name;
  std::string current_version;  // the application's version text
  web::semver::Version current;
  std::vector<std::string> launch_args;  // handed on to the installer
  std::function<void()> before_exit;     // the host's clean-up before the installer starts
  VersionRule version_rule;
  PlatformFacts platform;
  std::filesystem::path extract_path;  // the running executable's folder

  // The placeholder values of the manifest request's address.
  [[nodiscard]] EndpointValues endpoint_values() const;
};

struct UpdaterInputs {
  UpdaterSettings settings;
  std::string product_name;
  std::string current_version;
  std::vector<std::string> launch_args;
  std::function<void()> before_exit;
  VersionRule app_version_rule;  // an application-supplied comparison; none here
  std::expected<PlatformFacts, Error> platform = current_platform();
  std::optional<std::filesystem::path> executable_path;  // none when it cannot be found
};

// Fails with kNoEndpoints, the platform's error, kExtractPathUnknown, or the current
// version's parse error. The version rule: the application's, else differs when
// `allowDowngrades`, else newer.
[[nodiscard]] std::expected<Updater, Error> make_updater(UpdaterInputs inputs);

struct DownloadTarget {
  web::url::Url url;
  std::string signature;
};

// ["a", "b"]: each key in double quotes, separated by a comma and a space, in brackets.
[[nodiscard]] std::string format_target_list(const std::vector<std::string>& keys);

// The target override's entry, else the first candidate with an entry; a dynamic manifest's
// one download serves any key. Fails with kPlatformNotFound / kFallbackPlatformsNotFound.
[[nodiscard]] std::expected<DownloadTarget, Error> select_target(
    const UpdateManifest& manifest, const std::optional<std::string>& target_override,
    const std::vector<std::string>& candidates);

struct UpdateRecord {
  std::string current_version;
  std::string version;  // canonical, without "v"
  std::optional<web::rfc3339::DateTime> date;
  std::optional<std::string> body;
  nlohmann::ordered_json raw_json;
  DownloadTarget download;
  UpdaterSettings settings;
  RequestSettings request;
  std::string product_name;
  std::vector<std::string> launch_args;
  InstallMode install_mode = InstallMode::kPassive;
  std::vector<std::string> installer_args;
  bool relaunch = true;  // `restartAfterInstall`
  std::function<void()> before_exit;
  std::filesystem::path extract_path;

  // What installing this record runs with.
  [[nodiscard]] InstallOptions install_options() const;
};

// Algorithm D then E: nothing when the manifest offers no update by the updater's rule,
// else the record for the chosen target.
[[nodiscard]] std::expected<std::optional<UpdateRecord>, Error> evaluate_manifest(
    const Updater& updater, const UpdateManifest& manifest);

// The page's view of a record: rid, currentVersion, version, date, body, rawJson, in order.
[[nodiscard]] nlohmann::ordered_json update_metadata(const UpdateRecord& record, std::uint32_t rid);

}  // namespace vellico::update
