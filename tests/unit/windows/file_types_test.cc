// The file types and default extension of a Windows file dialog.
#include "platform/windows/file_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vellico::platform::windows {
namespace {

TEST(FileDialogRules, FileTypesAndTheDefaultExtension) {
  // An empty filter list still yields one entry, so the dialog has a type to show.
  EXPECT_EQ(windows_file_types({}),
            (std::vector<FileTypeSpec>{{"All Files", "*.*"}}));
  const std::vector<FileFilter> filters{{"Images", {"png", "jpg"}}, {"Text", {"txt"}}};
  EXPECT_EQ(windows_file_types(filters),
            (std::vector<FileTypeSpec>{{"Images", "*.png;*.jpg"}, {"Text", "*.txt"}}));
  // Only the first filter counts: with no filters, or a first filter without extensions, there is
  // no default, and the later "txt" is not used instead.
  EXPECT_EQ(default_extension(filters), "png");
  EXPECT_EQ(default_extension({}), std::nullopt);
  EXPECT_EQ(default_extension({{"Any", {}}, {"Text", {"txt"}}}), std::nullopt);

}

}  // namespace
}  // namespace vellico::platform::windows
