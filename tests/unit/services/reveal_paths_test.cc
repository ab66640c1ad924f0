// reveal_item_in_dir's path checks, in the order they apply, and the grouping by folder.
#include "services/opener/reveal_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace vellico::services::opener {
namespace {

namespace fs = std::filesystem;
using platform::RevealGroup;

// A folder with two files and a subfolder with one.
class RevealPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / "sub");
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) std::ofstream(root_ / name) << "x";
  }
  std::string at(const char* name) const { return (root_ / name).string(); }

  testing::TempDir dir_{"vellico-reveal"};
  const fs::path& root_ = dir_.path();
};

TEST_F(RevealPathsTest, GroupsByFolderInOrderOfFirstAppearance) {
  auto one = reveal_groups({at("a.txt"), at("b.txt")}, "/");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, (std::vector<RevealGroup>{{root_, {root_ / "a.txt", root_ / "b.txt"}}}));

  auto two = reveal_groups({at("a.txt"), at("sub/c.txt"), at("b.txt")}, "/");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, (std::vector<RevealGroup>{{root_, {root_ / "a.txt", root_ / "b.txt"}},
                                            {root_ / "sub", {root_ / "sub/c.txt"}}}));

  auto none = reveal_groups({}, "/");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RevealPathsTest, RelativePathsAreMadeAbsoluteAgainstTheCurrentFolder) {
  // "." components and trailing or repeated separators do not change which item is shown.
  auto groups = reveal_groups({"./a.txt", "sub//./c.txt", "sub/"}, root_);
  ASSERT_TRUE(groups) << groups.error();
  EXPECT_EQ(*groups, (std::vector<RevealGroup>{{root_, {root_ / "a.txt", root_ / "sub"}},
                                               {root_ / "sub", {root_ / "sub/c.txt"}}}));
  EXPECT_EQ(absolute_path("/x/./y//", "/ignored"), fs::path("/x/y"));
  EXPECT_EQ(absolute_path("../y", "/x"), fs::path("/x/../y"));
}

TEST_F(RevealPathsTest, FailuresInTheirOrder) {
  struct Case {
    std::vector<std::string> paths;
    std::string message;
  };
  const Case cases[] = {
      {{""}, "cannot make an empty path absolute"},
      {{std::string("/tmp\0/x", 7)}, "strings passed to WinAPI cannot contain NULs"},
      {{at("missing")}, "path doesn't exist"},
      {{"/"}, "Path doesn't have a parent: /"},
      {{"//"}, "Path doesn't have a parent: /"},
      // Each path is checked in turn: the first failing one decides.
      {{at("a.txt"), at("missing"), ""}, "path doesn't exist"},
      {{"", at("missing")}, "cannot make an empty path absolute"},
      // Every path is checked before any is grouped.
      {{"/", at("missing")}, "path doesn't exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto groups = reveal_groups(c.paths, root_);
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error(), c.message);
  }
}

TEST_F(RevealPathsTest, RelativePathsWithoutACurrentFolderFail) {
  EXPECT_FALSE(reveal_groups({"a.txt"}, fs::path()));
  EXPECT_TRUE(reveal_groups({at("a.txt")}, fs::path()));
}

}  // namespace
}  // namespace vellico::services::opener
