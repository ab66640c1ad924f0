// The Windows side of platform/system.h under wine: the app's folder under LocalAppData, and
// create_private_dir's refusals.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <fstream>

#include "platform/system.h"
#include "tests/windows/win32_test_support.h"

namespace vellico::platform {
namespace {

namespace fs = std::filesystem;
using Kind = PrivateDirError::Kind;
using win32::testing::ScratchDir;

std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return length > 0 && length <= MAX_PATH ? std::wstring(value, length) : std::wstring();
}

TEST(LocalDataDir, IsTheAppsFolderInLocalAppData) {
  // The process environment's LOCALAPPDATA names the same known folder.
  const std::wstring local = environment(L"LOCALAPPDATA");
  ASSERT_FALSE(local.empty());
  auto data = local_data_dir("com.example.test");
  ASSERT_TRUE(data.has_value()) << data.error().message();
  EXPECT_TRUE(data->is_absolute());
  EXPECT_TRUE(fs::equivalent(data->parent_path(), fs::path(local)));
  EXPECT_EQ(data->filename(), fs::path("com.example.test"));

  auto cache = cache_dir("com.example.test");
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(*cache, *data);
}

TEST(LocalDataDir, KeepsANonAsciiIdentifier) {
  auto data = local_data_dir("com.example.\xC3\xA9t\xC3\xA9");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->filename().wstring(), L"com.example.\u00e9t\u00e9");
}

TEST(CreatePrivateDir, CreatesMissingFoldersAndAcceptsThemAgain) {
  const ScratchDir scratch;
  const fs::path folder = scratch.path() / "a" / "b" / "app";
  auto made = create_private_dir(folder);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_TRUE(fs::is_directory(folder));

  // Existing, with something inside: taken as it is, content untouched.
  std::ofstream(folder / "keep.txt") << "x";
  made = create_private_dir(folder);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_TRUE(fs::exists(folder / "keep.txt"));
}

TEST(CreatePrivateDir, RefusesWhatIsNotAFolderOfItsOwn) {
  const ScratchDir scratch;
  std::ofstream(scratch.path() / "file") << "x";

  auto in_place = create_private_dir(scratch.path() / "file");
  ASSERT_FALSE(in_place.has_value());
  EXPECT_EQ(in_place.error().kind, Kind::kNotADirectory);
  EXPECT_EQ(in_place.error().path, scratch.path() / "file");
  EXPECT_NE(in_place.error().message().find("is not a folder"), std::string::npos);

  // A file where a parent must go: that parent cannot be made.
  auto under_file = create_private_dir(scratch.path() / "file" / "app");
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error().kind, Kind::kCreate);
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "file"));
}

TEST(CreatePrivateDir, RefusesALinkInItsPlaceWithoutFollowingIt) {
  const ScratchDir scratch;
  const fs::path target = scratch.path() / "elsewhere";
  fs::create_directory(target);
  const fs::path link = scratch.path() / "app";
  if (!win32::testing::make_folder_link(target, link)) {
    GTEST_SKIP() << "this system made no symbolic link to a folder";
  }
  auto made = create_private_dir(link);
  EXPECT_FALSE(made.has_value());
  if (!made) {
    EXPECT_EQ(made.error().kind, Kind::kSymbolicLink);
  }

  // A link among the parents is the user's own choice and is followed.
  auto below = create_private_dir(link / "inner");
  ASSERT_TRUE(below.has_value()) << below.error().message();
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  // The link goes first, so that removing the scratch folder does not walk through it.
  ASSERT_TRUE(win32::testing::remove_folder_link(link));
  EXPECT_TRUE(fs::is_directory(target / "inner"));
}

TEST(CreatePrivateDir, RefusesAFolderOwnedBySomeoneElse) {
  const ScratchDir scratch;
  const fs::path folder = scratch.path() / "app";
  fs::create_directory(folder);
  PSID administrators = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &administrators));
  const DWORD set =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION, administrators, nullptr, nullptr, nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got =
      GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor);
  const bool changed =
      set == ERROR_SUCCESS && got == ERROR_SUCCESS && EqualSid(owner, administrators);
  LocalFree(descriptor);
  LocalFree(administrators);
  if (!changed) {
    // wine reports every file as the current user's; Windows needs the restore privilege.
    GTEST_SKIP() << "this system did not give the folder another owner";
  }
  auto made = create_private_dir(folder);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind, Kind::kNotOwned);
}

}  // namespace
}  // namespace vellico::platform
