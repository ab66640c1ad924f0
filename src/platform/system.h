// Facts about the user's system that do not need the event loop: per-user folders and the
// preferred UI languages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vellico::platform {

// The operating system's name as page scripts see it.
#if defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
#else
inline constexpr std::string_view kOsName = "linux";
#endif

// The per-user folder for local application data of `app_identifier`: on Linux
// $XDG_DATA_HOME/<id> (or ~/.local/share/<id>), on Windows the LocalAppData known folder/<id>.
[[nodiscard]] std::filesystem::path local_data_dir(std::string_view app_identifier);

// The per-user cache folder of `app_identifier` ($XDG_CACHE_HOME or ~/.cache on Linux).
[[nodiscard]] std::filesystem::path cache_dir(std::string_view app_identifier);

}  // namespace vellico::platform
