#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace vellico::platform {
namespace {

TEST(System, DataAndCacheFoldersFollowTheXdgRules) {
  struct Case {
    const char* xdg;  // XDG_DATA_HOME and XDG_CACHE_HOME
    const char* home;
    const char* data;  // null: no folder
    const char* cache;
  };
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
      ASSERT_TRUE(data && cache);
      EXPECT_EQ(data->string(), c.data);
      EXPECT_EQ(cache->string(), c.cache);
    }
  }
}

TEST(System, PrivateFoldersAreCreatedForTheUserOnly) {
  char pattern[] = "/tmp/vellico-system-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  const auto folder = root / "a" / "b";
  ASSERT_TRUE(create_private_dir(folder));
  for (const auto& made : {root / "a", folder}) {
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << made;
  }
  EXPECT_TRUE(create_private_dir(folder));  // existing: fine
  std::filesystem::create_directories(root / "c");
  std::filesystem::permissions(
      root / "c", std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
  EXPECT_TRUE(create_private_dir(root / "c"));  // existing folders keep their permissions
  EXPECT_NE(std::filesystem::status(root / "c").permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vellico::platform
