// The checks reveal_item_in_dir makes before it asks the file manager, and the grouping of the
// paths by their folder (one file-manager window per folder).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace vellico::services::opener {

// The page-visible messages; the same on every system.
inline constexpr std::string_view kEmptyPathMessage = "cannot make an empty path absolute";
inline constexpr std::string_view kNulInPathMessage =
    "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view kMissingPathMessage = "path doesn't exist";
inline constexpr std::string_view kNoParentMessage = "Path doesn't have a parent: ";

// `path` made absolute against `cwd` (itself absolute): "." components and repeated or
// trailing separators go, ".." stays (the folder it names depends on symbolic links).
[[nodiscard]] std::filesystem::path absolute_path(const std::filesystem::path& path,
                                                  const std::filesystem::path& cwd);

// Checks every path in order (empty, NUL, made absolute against `cwd`, present on disk), then
// groups them by parent folder in order of first appearance. The first failure is the answer.
// An empty `cwd` (the current directory is gone) fails every relative path.
[[nodiscard]] std::expected<std::vector<platform::RevealGroup>, std::string> reveal_groups(
    const std::vector<std::string>& paths, const std::filesystem::path& cwd);

}  // namespace vellico::services::opener
