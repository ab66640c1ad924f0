/*
 * Turns the page's list of paths into groups by folder for the file manager. Every path is checked
 * before any grouping starts, so a missing path is reported ahead of an earlier one that has no
 * parent.
 */
#include "services/opener/reveal_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace vellico::services::opener {

namespace fs = std::filesystem;

fs::path absolute_path(const fs::path& path, const fs::path& cwd) {
  fs::path out = path.is_absolute() ? path.root_path() : cwd;
  for (const auto& part : path.relative_path()) {
    // A trailing separator yields an empty last part. Appending it would give "/a/b/", whose
    // parent is "/a/b" rather than "/a".
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

std::expected<std::vector<platform::RevealGroup>, std::string> reveal_groups(
    const std::vector<std::string>& paths, const fs::path& cwd) {
  std::vector<fs::path> absolute;
  absolute.reserve(paths.size());
  for (const auto& text : paths) {
    if (text.empty()) return std::unexpected(std::string(kEmptyPathMessage));
    if (text.find('\0') != std::string::npos)
      return std::unexpected(std::string(kNulInPathMessage));
    const fs::path path(text);
    if (!path.is_absolute() && cwd.empty()) {
      return std::unexpected(
          fmt::format("cannot make {} absolute: the current directory is unavailable", text));
    }
    fs::path full = absolute_path(path, cwd);
    std::error_code error;
    // A path whose status cannot be read counts as missing, as does a link with no target.
    if (!fs::exists(full, error)) return std::unexpected(std::string(kMissingPathMessage));
    absolute.push_back(std::move(full));
  }

  std::vector<platform::RevealGroup> groups;
  for (auto& path : absolute) {
    if (!path.has_relative_path()) {
      return std::unexpected(fmt::format("{}{}", kNoParentMessage, path.string()));
    }
    fs::path folder = path.parent_path();
    // Folders are compared as text, so "/a/../b" and "/b" form separate groups. "/a/x", "/b/y",
    // "/a/z" give "/a" with two items, then "/b" with one.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const platform::RevealGroup& g) { return g.folder == folder; });
    if (group == groups.end()) {
      groups.push_back({.folder = std::move(folder), .items = {}});
      // Adding a group may move the vector's storage, so the iterator is taken afresh.
      group = std::prev(groups.end());
    }
    group->items.push_back(std::move(path));
  }
  return groups;
}

}  // namespace vellico::services::opener
