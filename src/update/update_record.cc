/*
 * Decides whether a manifest offers an update and gathers what installing it needs. make_updater
 * validates its inputs and fixes the version rule; evaluate_manifest applies that rule, then
 * selects a download and builds the record. update_metadata writes a record out as JSON.
 */
#include "update/update_record.h"

#include <fmt/core.h>

namespace vellico::update {

bool newer_rule(const web::semver::Version& current, const web::semver::Version& offered) {
  return web::semver::compare(offered, current) == std::strong_ordering::greater;
}

bool differs_rule(const web::semver::Version& current, const web::semver::Version& offered) {
  // This also accepts an older version: with 2.0.0 running and 1.9.0 offered, this rule passes and
  // newer_rule does not.
  return offered != current;
}

EndpointValues Updater::endpoint_values() const {
  // The override replaces only the operating system name; the architecture and bundle name still
  // describe this build.
  return {current_version, request.target.value_or(platform.os), platform.arch,
          std::string(platform.bundle_name())};
}

std::expected<Updater, Error> make_updater(UpdaterInputs inputs) {
  if (inputs.settings.endpoints.empty()) return std::unexpected(Error(ErrorCode::kNoEndpoints));
  if (!inputs.platform) return std::unexpected(inputs.platform.error());
  // A bare file name such as "app" has no parent path and so gives no directory to use as
  // `extract_path`.
  if (!inputs.executable_path || !inputs.executable_path->has_parent_path()) {
    return std::unexpected(Error(ErrorCode::kExtractPathUnknown));
  }
  auto current = web::semver::parse(inputs.current_version);
  if (!current)
    return std::unexpected(Error(ErrorCode::kInvalidVersion, current.error().message()));

  Updater updater;
  // A rule supplied by the application takes precedence, and `allow_downgrades` is then not
  // consulted. The choice is made before the settings are moved into the updater.
  if (inputs.app_version_rule) {
    updater.version_rule = std::move(inputs.app_version_rule);
  } else if (inputs.settings.allow_downgrades) {
    updater.version_rule = differs_rule;
  } else {
    updater.version_rule = newer_rule;
  }
  updater.settings = std::move(inputs.settings);
  updater.product_name = std::move(inputs.product_name);
  updater.current_version = std::move(inputs.current_version);
  updater.current = std::move(*current);
  updater.launch_args = std::move(inputs.launch_args);
  updater.before_exit = std::move(inputs.before_exit);
  updater.platform = std::move(*inputs.platform);
  updater.extract_path = inputs.executable_path->parent_path();
  return updater;
}

std::string format_target_list(const std::vector<std::string>& keys) {
  // Two keys come out as ["a", "b"], and an empty list as [].
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("\"{}\"", keys[i]);
  }
  out += "]";
  return out;
}

std::expected<DownloadTarget, Error> select_target(
    const UpdateManifest& manifest, const std::optional<std::string>& target_override,
    const std::vector<std::string>& candidates) {
  // A dynamic manifest was built for the asking client: its download answers every key.
  if (!manifest.is_static()) return DownloadTarget{*manifest.url, *manifest.signature};
  const auto& platforms = *manifest.platforms;
  // An override is looked up exactly as written and does not fall back to the candidates when the
  // manifest lacks it.
  if (target_override) {
    const auto it = platforms.find(*target_override);
    if (it == platforms.end()) {
      return std::unexpected(Error(ErrorCode::kPlatformNotFound, *target_override));
    }
    return DownloadTarget{it->second.url, it->second.signature};
  }
  // The first match wins, so the order of the candidates sets the preference: a bundle-specific
  // entry beats the plain one for the same system.
  for (const auto& key : candidates) {
    if (const auto it = platforms.find(key); it != platforms.end()) {
      return DownloadTarget{it->second.url, it->second.signature};
    }
  }
  return std::unexpected(
      Error(ErrorCode::kFallbackPlatformsNotFound, format_target_list(candidates)));
}

InstallOptions UpdateRecord::install_options() const {
  return {install_mode, installer_args, launch_args, relaunch};
}

std::expected<std::optional<UpdateRecord>, Error> evaluate_manifest(
    const Updater& updater, const UpdateManifest& manifest) {
  // An empty optional means there is nothing to offer and is not an error. The rule runs before
  // the target lookup, so a manifest that lacks this platform fails only when its version would be
  // accepted.
  if (!updater.version_rule(updater.current, manifest.version)) return std::nullopt;
  auto target =
      select_target(manifest, updater.request.target, updater.platform.target_candidates());
  if (!target) return std::unexpected(target.error());

  // The version text is written from the parsed version, not taken from the manifest's own
  // spelling. Install mode and arguments are resolved here, so a missing Windows section becomes
  // passive mode with no extra arguments.
  UpdateRecord record{
      .current_version = updater.current_version,
      .version = web::semver::to_string(manifest.version),
      .date = manifest.pub_date,
      .body = manifest.notes,
      .raw_json = manifest.raw,
      .download = std::move(*target),
      .settings = updater.settings,
      .request = updater.request,
      .product_name = updater.product_name,
      .launch_args = updater.launch_args,
      .install_mode = updater.settings.install_mode(),
      .installer_args = updater.settings.installer_args(),
      .relaunch = true,
      .before_exit = updater.before_exit,
      .extract_path = updater.extract_path,
  };
  return record;
}

nlohmann::ordered_json update_metadata(const UpdateRecord& record, std::uint32_t rid) {
  // The ordered JSON type keeps the keys in the order they are added below.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rid"] = rid;
  out["currentVersion"] = record.current_version;
  out["version"] = record.version;
  // A missing date or body is written as null, so both keys are present in every result.
  out["date"] = record.date ? nlohmann::ordered_json(web::rfc3339::format_utc(
                                  *record.date, web::rfc3339::Fraction::kShortest))
                            : nlohmann::ordered_json(nullptr);
  out["body"] =
      record.body ? nlohmann::ordered_json(*record.body) : nlohmann::ordered_json(nullptr);
  out["rawJson"] = record.raw_json;
  return out;
}

}  // namespace vellico::update
