// Facts about the user's system that do not need the event loop: per-user folders and the
// preferred UI languages.
#pragma once

#include <cstdint>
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

// Why a private folder cannot be had.
struct PrivateDirError {
  enum class Kind : std::uint8_t {
    kCreate,         // it, or a missing parent, cannot be made; `error` says why
    kNotADirectory,  // something other than a folder is in its place
    kSymbolicLink,   // a symbolic link is in its place (never followed)
    kNotOwned,       // it belongs to another user
    kTighten,        // its permissions cannot be set to 0700; `error` says why
  };
  Kind kind;
  std::filesystem::path path;
  std::error_code error;  // for every kind, so callers that keep only a code can

  // One line for the user: what is wrong with which path.
  [[nodiscard]] std::string message() const;
};

// Makes `folder` a folder that only the user can enter (0700): created with any missing parents
// (each new one 0700), or, when it exists, tightened to 0700 once it has proved to be a folder of
// the user's own and not a symbolic link. Existing parents are left as they are. The app's top
// folders (data, cache, the cookie file's) go through here.
[[nodiscard]] std::expected<void, PrivateDirError> create_private_dir(
    const std::filesystem::path& folder);

}  // namespace vellico::platform
