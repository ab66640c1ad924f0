/*
 * Turns the updater's JSON configuration into an UpdaterSettings value, stopping at the first
 * fault. Keys are looked up through one helper that handles both spellings, and small readers then
 * check the JSON type and convert the value. Endpoints, public key, Windows section and flags are
 * read in that order; the endpoint schemes are tested last because that test depends on a flag.
 * The accessors supply defaults for a missing Windows section.
 */
#include "update/settings.h"

#include <fmt/core.h>

#include <string_view>

namespace vellico::update {
namespace {

using Json = nlohmann::json;

Error settings_error(std::string text) {
  return Error(ErrorCode::kSettings, std::move(text));
}

// The value of a key given in camel case or in kebab case; both at once is a duplicate.
std::expected<const Json*, Error> field(const Json& object, std::string_view camel,
                                        std::string_view kebab = {}) {
  // A null pointer as the result means the key is absent. A key that holds JSON null is present:
  // the pointer then leads to that null value, and the readers reject it as a wrong type. The
  // pointer refers into `object`, which must outlive it.
  const auto a = object.find(camel);
  // An empty kebab name marks a key with a single spelling, such as "endpoints", for which the
  // duplicate test cannot succeed.
  const auto b = kebab.empty() ? object.end() : object.find(kebab);
  if (a != object.end() && b != object.end()) {
    return std::unexpected(Error(ErrorCode::kDuplicateField, std::string(camel)));
  }
  if (a != object.end()) return &*a;
  if (b != object.end()) return &*b;
  return nullptr;
}

std::expected<bool, Error> read_bool(const Json& object, std::string_view camel,
                                     std::string_view kebab) {
  auto value = field(object, camel, kebab);
  if (!value) return std::unexpected(value.error());
  // This compares the pointer, not the JSON value: an absent key reads as false, while an explicit
  // JSON null goes on to the type error below.
  if (*value == nullptr) return false;
  if (!(*value)->is_boolean()) {
    return std::unexpected(
        settings_error(fmt::format("invalid type for `{}`: expected a boolean", camel)));
  }
  return (*value)->get<bool>();
}

std::expected<std::vector<std::string>, Error> read_strings(const Json& value,
                                                            std::string_view name) {
  // One element of the wrong type rejects the whole array. The message carries the name passed in,
  // which is the camel-case one even when the configuration used kebab case.
  if (!value.is_array()) {
    return std::unexpected(
        settings_error(fmt::format("invalid type for `{}`: expected an array of strings", name)));
  }
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) {
      return std::unexpected(
          settings_error(fmt::format("invalid type for `{}`: expected an array of strings", name)));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<InstallMode, Error> read_install_mode(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The match is exact and case-sensitive, so "Quiet" is an unknown variant.
    if (text == "basicUi") return InstallMode::kBasicUi;
    if (text == "quiet") return InstallMode::kQuiet;
    if (text == "passive") return InstallMode::kPassive;
    return std::unexpected(settings_error(
        fmt::format("unknown variant `{}`, expected one of `basicUi`, `quiet`, `passive`", text)));
  }
  return std::unexpected(settings_error("invalid type for `installMode`: expected a string"));
}

std::expected<WindowsUpdaterSettings, Error> read_windows(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(settings_error("invalid type for `windows`: expected an object"));
  }
  WindowsUpdaterSettings windows;
  auto mode = field(value, "installMode", "install-mode");
  if (!mode) return std::unexpected(mode.error());
  if (*mode != nullptr) {
    auto parsed = read_install_mode(**mode);
    if (!parsed) return std::unexpected(parsed.error());
    windows.install_mode = *parsed;
  }
  auto args = field(value, "installerArgs", "installer-args");
  if (!args) return std::unexpected(args.error());
  if (*args != nullptr) {
    auto parsed = read_strings(**args, "installerArgs");
    if (!parsed) return std::unexpected(parsed.error());
    windows.installer_args = std::move(*parsed);
  }
  return windows;
}

}  // namespace

InstallMode UpdaterSettings::install_mode() const {
  // Passive applies in both cases: no Windows section at all, or a section that leaves the mode
  // out.
  return windows && windows->install_mode ? *windows->install_mode : InstallMode::kPassive;
}

std::vector<std::string> UpdaterSettings::installer_args() const {
  return windows ? windows->installer_args : std::vector<std::string>{};
}

std::expected<UpdaterSettings, Error> parse_updater_settings(const nlohmann::json& config) {
  if (!config.is_object()) {
    return std::unexpected(settings_error("invalid type: expected the updater settings object"));
  }
  UpdaterSettings settings;

  auto endpoints = field(config, "endpoints");
  if (!endpoints) return std::unexpected(endpoints.error());
  // A missing or empty list is accepted here and leaves `endpoints` empty; make_updater refuses it
  // later with kNoEndpoints.
  if (*endpoints != nullptr) {
    auto texts = read_strings(**endpoints, "endpoints");
    if (!texts) return std::unexpected(texts.error());
    for (const auto& text : *texts) {
      auto url = web::url::parse(text);
      if (!url)
        return std::unexpected(
            Error(ErrorCode::kUrl, std::string(web::url::to_string(url.error()))));
      settings.endpoints.push_back(std::move(*url));
    }
  }

  auto pubkey = field(config, "pubkey");
  if (!pubkey) return std::unexpected(pubkey.error());
  // The public key is the only key that must be present. Here it is only checked to be a string;
  // parse_key_and_signature decodes and parses its content.
  if (*pubkey == nullptr) return std::unexpected(Error(ErrorCode::kMissingField, "pubkey"));
  if (!(*pubkey)->is_string()) {
    return std::unexpected(settings_error("invalid type for `pubkey`: expected a string"));
  }
  settings.pubkey = (*pubkey)->get<std::string>();

  auto windows = field(config, "windows");
  if (!windows) return std::unexpected(windows.error());
  if (*windows != nullptr) {
    auto parsed = read_windows(**windows);
    if (!parsed) return std::unexpected(parsed.error());
    settings.windows = std::move(*parsed);
  }

  // Each row ties a member to its two spellings, so a new flag needs a member and a row here. The
  // loop assigns every listed member, with false for an absent key.
  const struct {
    bool UpdaterSettings::*member;
    std::string_view camel;
    std::string_view kebab;
  } flags[] = {
      {&UpdaterSettings::dangerous_insecure_transport_protocol,
       "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
      {&UpdaterSettings::dangerous_accept_invalid_certs, "dangerousAcceptInvalidCerts",
       "dangerous-accept-invalid-certs"},
      {&UpdaterSettings::dangerous_accept_invalid_hostnames, "dangerousAcceptInvalidHostnames",
       "dangerous-accept-invalid-hostnames"},
      {&UpdaterSettings::require_signed_version, "requireSignedVersion", "require-signed-version"},
      {&UpdaterSettings::allow_downgrades, "allowDowngrades", "allow-downgrades"},
  };
  for (const auto& flag : flags) {
    auto value = read_bool(config, flag.camel, flag.kebab);
    if (!value) return std::unexpected(value.error());
    settings.*flag.member = *value;
  }

  // This must stay after the flag loop, since before it the flag still holds its default of false
  // and an http endpoint would be refused even when the configuration allows it.
  if (!settings.dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : settings.endpoints) {
      if (endpoint.scheme() != "https") return std::unexpected(Error(ErrorCode::kInsecureEndpoint));
    }
  }
  return settings;
}

}  // namespace vellico::update
