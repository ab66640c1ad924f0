// The file types a Windows common item dialog offers (COMDLG_FILTERSPEC) and its default
// extension, made from the platform's file filters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace vellico::platform::windows {

// One file type of a Windows file dialog: its label and its patterns joined by ";".
struct FileTypeSpec {
  std::string name;
  std::string pattern;
  bool operator==(const FileTypeSpec&) const = default;
};

// "All Files" with "*.*" when there is no filter; otherwise one type per filter, in order,
// with "*." before each extension ("*.png;*.jpg").
[[nodiscard]] std::vector<FileTypeSpec> windows_file_types(const std::vector<FileFilter>& filters);

// The first filter's first extension, if it has one.
[[nodiscard]] std::optional<std::string> default_extension(const std::vector<FileFilter>& filters);

}  // namespace vellico::platform::windows
