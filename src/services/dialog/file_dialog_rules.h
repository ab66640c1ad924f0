// How the open and save options shape a file dialog, as pure functions: the file types, the
// default extension, where the dialog starts and what name it proposes. The GTK backend and
// the Windows common item dialogs take the same results.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/windows/file_types.h"

namespace vellico::services::dialog {

// The Windows file types and the default extension are the Windows layer's.
using platform::windows::default_extension;
using platform::windows::FileTypeSpec;
using platform::windows::windows_file_types;

// Where a dialog starts and the file name it proposes.
struct StartPlace {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> file_name;
  bool operator==(const StartPlace&) const = default;
};

// `defaultPath` applied: an existing folder is where the dialog starts. Anything else (a file,
// or nothing at that path) with a parent and a last component proposes the last component as
// the file name and starts in the parent when that is not empty; a path without both (a root)
// is the starting folder itself. `is_folder` says whether the path names an existing folder.
[[nodiscard]] StartPlace start_place(const std::string& default_path, bool is_folder);

// start_place() with the file system asked whether the path is a folder.
[[nodiscard]] StartPlace start_place(const std::string& default_path);

// `name` with "." and `extension` added when it has no extension of its own. The system file
// dialogs add the default extension this way to a name the user typed without one.
[[nodiscard]] std::string with_extension(const std::string& name,
                                         const std::optional<std::string>& extension);
[[nodiscard]] std::filesystem::path with_extension(const std::filesystem::path& path,
                                                   const std::optional<std::string>& extension);

}  // namespace vellico::services::dialog
