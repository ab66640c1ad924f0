/*
 * Builds the per-user folder path from environment variables without touching the disk, and
 * separately creates a folder chain from the outermost missing parent inwards.
 */
#include "fetch/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vellico::fetch {

std::expected<std::filesystem::path, std::error_code> local_data_folder(
    std::string_view app_identifier, const GetEnv& getenv) {
  // "If an implementation encounters a relative path in any of these variables it should
  // consider the path invalid and ignore it." (XDG Base Directory Specification)
  const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
  if (const char* data_home = getenv("XDG_DATA_HOME"); absolute(data_home)) {
    // `app_identifier` must be relative, since `/` drops its left side when the right side is
    // absolute.
    return std::filesystem::path(data_home) / app_identifier;
  }
  if (const char* home = getenv("HOME"); absolute(home)) {
    return std::filesystem::path(home) / ".local" / "share" / app_identifier;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  const std::filesystem::path parent = folder.parent_path();
  // A bare relative name has an empty parent and "/" is its own parent; without these tests the
  // recursion would not end there.
  if (!parent.empty() && parent != folder) {
    if (auto made = create_private_folder(parent); !made) return made;
  }
  // EEXIST is let through because another process may create the folder after the check above; the
  // next check rejects a non-folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

}  // namespace vellico::fetch
