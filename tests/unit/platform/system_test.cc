/*
 * Checks the lookup of a user's data and cache folders and the creation of private folders. The
 * lookup runs from a table with a fake environment reader, so the process's real variables play no
 * part. The folder tests share a fixture that gives each test a fresh directory under /tmp and
 * removes it afterwards. They build folders, links and files in it, call create_private_dir, and
 * then read the permission bits back or compare the error's kind and text.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vellico::platform {
namespace {

TEST(System, DataAndCacheFoldersFollowTheXdgRules) {
  struct Case {
    const char* xdg;  // XDG_DATA_HOME and XDG_CACHE_HOME
    const char* home;
    const char* data;  // null: no folder
    const char* cache;
  };
  // An unset, empty or relative XDG value falls back to HOME, and a missing or relative HOME then
  // leaves no folder at all. With "relative/dir" and /home/u the data folder is
  // /home/u/.local/share/com.vellico.desktop.
  const Case cases[] = {
      {"/x", "/home/u", "/x/com.vellico.desktop", "/x/com.vellico.desktop"},
      {nullptr, "/home/u", "/home/u/.local/share/com.vellico.desktop",
       "/home/u/.cache/com.vellico.desktop"},
      {"", "/home/u", "/home/u/.local/share/com.vellico.desktop",
       "/home/u/.cache/com.vellico.desktop"},
      {"relative/dir", "/home/u", "/home/u/.local/share/com.vellico.desktop",
       "/home/u/.cache/com.vellico.desktop"},
      {nullptr, nullptr, nullptr, nullptr},
      {nullptr, "relative", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Both XDG variables read the same value, so one row drives both lookups; a name other than
    // these two and HOME reads as unset.
    const GetEnv env = [&](const char* name) {
      const std::string_view n(name);
      return n == "XDG_DATA_HOME" || n == "XDG_CACHE_HOME" ? c.xdg : n == "HOME" ? c.home : nullptr;
    };
    const auto data = local_data_dir("com.vellico.desktop", env);
    const auto cache = cache_dir("com.vellico.desktop", env);
    if (c.data == nullptr) {
      EXPECT_FALSE(data.has_value());
      EXPECT_FALSE(cache.has_value());
    } else {
      // Must stop the test on failure, because the next lines dereference both results.
      ASSERT_TRUE(data && cache);
      EXPECT_EQ(data->string(), c.data);
      EXPECT_EQ(cache->string(), c.cache);
    }
  }
}

// Reads a link's own mode rather than its target's. The mask keeps the set-id and sticky bits as
// well as the rwx bits, so a leftover set-group-ID bit makes a comparison with owner_all fail.
std::filesystem::perms mode_of(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::mask;
}

class PrivateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellico-system-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};

TEST_F(PrivateDirTest, NewFoldersAndMissingParentsAreMadeForTheUserOnly) {
  // Neither level exists yet, so one call has to make both. With a umask of 0 nothing is masked
  // out for the function, and mode 0700 must come from its own doing.
  const auto folder = root_ / "a" / "b";
  ::umask(0);  // what the process was started with must not matter
  auto made = create_private_dir(folder);
  ::umask(022);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  for (const auto& path : {root_ / "a", folder}) {
    EXPECT_EQ(mode_of(path), std::filesystem::perms::owner_all) << path;
  }
  EXPECT_TRUE(create_private_dir(folder).has_value());  // existing: fine
  EXPECT_EQ(mode_of(folder), std::filesystem::perms::owner_all);
}

TEST_F(PrivateDirTest, AnExistingFolderIsTightenedButItsParentsAreNot) {
  using std::filesystem::perms;
  const auto parent = root_ / "share";
  const auto folder = parent / "com.vellico.desktop";
  std::filesystem::create_directories(folder);
  for (const auto& path : {parent, folder}) {
    std::filesystem::permissions(path, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
  }
  // Added on top of the 0755 set in the loop; the exact comparison below therefore also requires
  // this bit to be cleared.
  std::filesystem::permissions(folder, perms::set_gid, std::filesystem::perm_options::add);
  auto made = create_private_dir(folder);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(mode_of(folder), perms::owner_all);
  EXPECT_EQ(mode_of(parent), perms::owner_all | perms::group_read | perms::group_exec |
                                 perms::others_read | perms::others_exec);
}

TEST_F(PrivateDirTest, WhatIsNotAFolderOfTheUsersOwnFailsWithAClearMessage) {
  using Kind = PrivateDirError::Kind;
  std::filesystem::create_directories(root_ / "real");
  // Wide open, so that tightening through the link would show up in the final check of this mode.
  std::filesystem::permissions(root_ / "real", std::filesystem::perms::all);
  std::filesystem::create_directory_symlink(root_ / "real", root_ / "link");
  std::filesystem::create_symlink(root_ / "nowhere", root_ / "dangling");
  { std::ofstream(root_ / "file") << "x"; }
  std::filesystem::create_directories(root_ / "other");
  // Giving a folder to another user normally needs root, so the kNotOwned case joins the table
  // only then.
  const bool can_give_away = ::geteuid() == 0;
  if (can_give_away) {
    ASSERT_EQ(::chown((root_ / "other").c_str(), 65534, 65534), 0);
  }

  struct Case {
    std::filesystem::path path;
    Kind kind;
    std::string message;
  };
  // In the last row the parent is a plain file, and the message names that parent, not the sub
  // folder that was asked for.
  std::vector<Case> cases = {
      {root_ / "link", Kind::kSymbolicLink,
       (root_ / "link").string() +
           " is a symbolic link; the app keeps its data only in a real folder"},
      {root_ / "dangling", Kind::kSymbolicLink,
       (root_ / "dangling").string() +
           " is a symbolic link; the app keeps its data only in a real folder"},
      {root_ / "file", Kind::kNotADirectory, (root_ / "file").string() + " is not a folder"},
      {root_ / "file" / "sub", Kind::kCreate,
       "cannot create the folder " + (root_ / "file").string() + ": Not a directory"},
  };
  if (can_give_away) {
    cases.push_back({root_ / "other", Kind::kNotOwned,
                     "the folder " + (root_ / "other").string() + " belongs to another user"});
  }
  for (const Case& c : cases) {
    auto made = create_private_dir(c.path);
    ASSERT_FALSE(made.has_value()) << c.path;
    EXPECT_EQ(made.error().kind, c.kind) << c.path;
    EXPECT_EQ(made.error().message(), c.message);
    EXPECT_TRUE(made.error().error) << c.path;
  }
  // The folder behind the link was not touched through it.
  EXPECT_EQ(mode_of(root_ / "real"), std::filesystem::perms::all);
}

}  // namespace
}  // namespace vellico::platform
