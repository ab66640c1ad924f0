// The per-user local data folder the application keeps its files in (the cookie file, and the
// web view's data beside it).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace vellico::fetch {

// Reads an environment variable; null when it is not set.
using GetEnv = std::function<const char*(const char* name)>;

// $XDG_DATA_HOME, or $HOME/.local/share when that is unset, empty or relative (the XDG Base
// Directory rules), then `app_identifier`. Fails when neither gives an absolute path.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> local_data_folder(
    std::string_view app_identifier, const GetEnv& getenv);

// Creates `folder` and any missing parents, each new one readable by the user only (0700).
// Folders that exist already keep their permissions.
[[nodiscard]] std::expected<void, std::error_code> create_private_folder(
    const std::filesystem::path& folder);

}  // namespace vellico::fetch
