#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vellico::platform {
namespace {

// Sets an environment variable for the scope of one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(System, DataAndCacheFoldersFollowXdgWithHomeFallbacks) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    ScopedEnv cache("XDG_CACHE_HOME", "/x/cache");
    EXPECT_EQ(local_data_dir("com.vellico.desktop"), "/x/data/com.vellico.desktop");
    EXPECT_EQ(cache_dir("com.vellico.desktop"), "/x/cache/com.vellico.desktop");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_EQ(local_data_dir("id"), "/home/u/.local/share/id");
    EXPECT_EQ(cache_dir("id"), "/home/u/.cache/id");
  }
}

}  // namespace
}  // namespace vellico::platform
