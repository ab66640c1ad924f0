// Per-user folders on Linux, after the XDG Base Directory Specification.
#include <sys/stat.h>

#include <cerrno>

#include "platform/system.h"

namespace vellico::platform {
namespace {

// $<variable>/<id> when it holds an absolute path, otherwise $HOME/<fallback>/<id>.
// "If an implementation encounters a relative path in any of these variables it should
// consider the path invalid and ignore it." (XDG Base Directory Specification)
std::expected<std::filesystem::path, std::error_code> xdg_dir(const GetEnv& getenv,
                                                              const char* variable,
                                                              const char* fallback,
                                                              std::string_view app_identifier) {
  const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
  if (const char* dir = getenv(variable); absolute(dir)) {
    return std::filesystem::path(dir) / app_identifier;
  }
  if (const char* home = getenv("HOME"); absolute(home)) {
    return std::filesystem::path(home) / fallback / app_identifier;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> local_data_dir(
    std::string_view app_identifier, const GetEnv& getenv) {
  return xdg_dir(getenv, "XDG_DATA_HOME", ".local/share", app_identifier);
}

std::expected<std::filesystem::path, std::error_code> cache_dir(std::string_view app_identifier,
                                                                const GetEnv& getenv) {
  return xdg_dir(getenv, "XDG_CACHE_HOME", ".cache", app_identifier);
}

std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_private_dir(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

}  // namespace vellico::platform
