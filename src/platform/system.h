// Facts about the user's system that do not need the event loop: per-user folders and the
// preferred UI languages.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace vellico::platform {

// The operating system's name as page scripts see it.
#if defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
#else
inline constexpr std::string_view kOsName = "linux";
#endif

// Reads an environment variable; null when it is not set. Injectable for tests.
using GetEnv = std::function<const char*(const char* name)>;
inline const char* process_getenv(const char* name) {
  return std::getenv(name);
}

// The per-user folder for local application data of `app_identifier`: on Linux
// $XDG_DATA_HOME/<id>, or $HOME/.local/share/<id> when that is unset, empty or relative (the
// XDG Base Directory rules); on Windows the LocalAppData known folder/<id>. Fails when neither
// gives an absolute path. The cookie file and the web view's website data live here.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> local_data_dir(
    std::string_view app_identifier, const GetEnv& getenv = process_getenv);

// The per-user cache folder of `app_identifier` ($XDG_CACHE_HOME or $HOME/.cache on Linux).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> cache_dir(
    std::string_view app_identifier, const GetEnv& getenv = process_getenv);

// Creates `folder` and any missing parents, each new one readable by the user only (0700).
// Folders that exist already keep their permissions.
[[nodiscard]] std::expected<void, std::error_code> create_private_dir(
    const std::filesystem::path& folder);

}  // namespace vellico::platform
