/*
 * Turns the platform's file filters into the name and pattern pairs a Windows file dialog shows,
 * and picks the extension that goes with the first pair.
 */
#include "platform/windows/file_types.h"

#include <utility>

namespace vellico::platform::windows {

std::vector<FileTypeSpec> windows_file_types(const std::vector<FileFilter>& filters) {
  if (filters.empty()) return {{.name = "All Files", .pattern = "*.*"}};
  std::vector<FileTypeSpec> types;
  for (const auto& filter : filters) {
    FileTypeSpec type{.name = filter.name, .pattern = {}};
    for (const auto& extension : filter.extensions) {
      if (!type.pattern.empty()) type.pattern += ';';
      // Extensions arrive without a dot: "png" gives "*.png", and a following "jpg" first adds the
      // ';'.
      type.pattern += "*." + extension;
    }
    types.push_back(std::move(type));
  }
  return types;
}

std::optional<std::string> default_extension(const std::vector<FileFilter>& filters) {
  if (filters.empty() || filters.front().extensions.empty()) return std::nullopt;
  return filters.front().extensions.front();
}

}  // namespace vellico::platform::windows
