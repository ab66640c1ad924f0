// The `path` module: path operations for the page. Its page script gives the page this system's
// path separator and delimiter.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/module.h"
#include "services/path/path_ops.h"

namespace vellico::services {

// The module's page-script template (path_module.js, embedded at build time).
std::string_view path_page_script();

// Where the module finds the system's folders.
struct PathSystem {
  std::string app_identifier;
  path::LinuxFolders folders;
  // The current directory, or the system's error text.
  std::function<std::expected<std::string, std::string>()> current_dir;
};

// This process's: the environment, user-dirs.dirs, the temporary folder, the executable's folder.
[[nodiscard]] PathSystem system_paths(std::string app_identifier);

// The module's description, with this system's (POSIX) path rules.
[[nodiscard]] std::shared_ptr<bridge::Module> make_path_module(PathSystem system);

// The user directory `key` ("XDG_MUSIC_DIR") in the text of a user-dirs.dirs file: a quoted
// "$HOME/..." or absolute path. Nothing when the file does not set it.
[[nodiscard]] std::optional<std::string> parse_user_dir(std::string_view file_text,
                                                        std::string_view key,
                                                        std::string_view home);

}  // namespace vellico::services
