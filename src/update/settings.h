// The updater's settings, read once from the `updater` entry of the module configuration.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/error.h"
#include "update/installer.h"
#include "web/url/url.h"

namespace vellico::update {

struct WindowsUpdaterSettings {
  std::optional<InstallMode> install_mode;  // absent means passive
  std::vector<std::string> installer_args;
};

struct UpdaterSettings {
  std::vector<web::url::Url> endpoints;  // update manifest addresses, tried in order
  std::string pubkey;                    // base64 of a minisign public key file
  std::optional<WindowsUpdaterSettings> windows;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;

  [[nodiscard]] InstallMode install_mode() const;
  [[nodiscard]] std::vector<std::string> installer_args() const;
};

// Each key may also be written in kebab case ("require-signed-version"); giving both forms is
// a duplicate. Unknown keys are ignored. Every endpoint must parse as a URL (kUrl) and,
// unless insecure transport is allowed, be https (kInsecureEndpoint); other faults are
// kSettings.
[[nodiscard]] std::expected<UpdaterSettings, Error> parse_updater_settings(
    const nlohmann::json& config);

// What a request may add to the updater's settings (the start-up prompt uses the defaults).
struct RequestSettings {
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // replaces the operating system name in requests
};

}  // namespace vellico::update
