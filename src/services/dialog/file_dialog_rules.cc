/*
 * Works out where a file dialog starts, which name it proposes and how a name without an extension
 * is completed. The two-argument start_place() decides from the path's text and the folder flag;
 * the one-argument form gets that flag from the file system.
 */
#include "services/dialog/file_dialog_rules.h"

#include <system_error>

namespace vellico::services::dialog {

namespace fs = std::filesystem;

StartPlace start_place(const std::string& default_path, bool is_folder) {
  if (is_folder) return {.folder = fs::path(default_path), .file_name = std::nullopt};
  // A trailing separator does not make a last component of its own ("/a/b/" ends in "b").
  fs::path path(default_path);
  while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  const fs::path name = path.filename();
  // "." and ".." name folders, so they cannot be proposed as a file name.
  const bool has_last = !name.empty() && name != "." && name != "..";
  if (!has_last || path == path.root_path()) {
    return {.folder = fs::path(default_path), .file_name = std::nullopt};
  }
  // "/a/b.txt" gives the folder "/a" and the name "b.txt"; a bare "b.txt" leaves the folder unset.
  StartPlace place{.folder = std::nullopt, .file_name = name.string()};
  if (!path.parent_path().empty()) place.folder = path.parent_path();
  return place;
}

StartPlace start_place(const std::string& default_path) {
  std::error_code error;
  // With the error code passed in, a failed lookup counts as "not a folder" and does not throw.
  return start_place(default_path, fs::is_directory(default_path, error));
}

std::string with_extension(const std::string& name, const std::optional<std::string>& extension) {
  if (!extension || extension->empty() || fs::path(name).has_extension()) return name;
  // The extension comes without its dot: "report" and "txt" give "report.txt".
  return name + "." + *extension;
}

fs::path with_extension(const fs::path& path, const std::optional<std::string>& extension) {
  if (!path.has_filename()) return path;
  return path.parent_path() / with_extension(path.filename().string(), extension);
}

}  // namespace vellico::services::dialog
