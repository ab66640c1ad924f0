// The compiled command table against the modules start-up registers: every command the table
// grants is answered by a module, or is listed below as not provided by this shell or as still
// to be built. A misspelt command name in the table or in a list fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "access/command_table.h"
#include "shell/startup.h"
#include "tests/support/fake_platform.h"

namespace vellico::shell {
namespace {

struct ModuleCommands {
  std::string_view module;
  std::vector<std::string_view> commands;  // empty: every command of the module
};

// Granted by the capability, but answered "Command {} not found" on purpose: this shell has no
// mobile activities or scenes, no devtools toggle for the page, no application listeners and no
// tray.
const std::vector<ModuleCommands> kNotProvided = {
    {"window", {"activity_name", "scene_identifier"}},
    {"webview", {"internal_toggle_devtools"}},
    {"app", {"register_listener", "remove_listener"}},
    {"tray", {}},
};

// Granted, and still to be built. Remove a command here when its handler lands; an entry without
// commands stands for the whole module.
const std::vector<ModuleCommands> kStillToBuild = {};

struct Key {
  std::string module;
  std::string command;
  auto operator<=>(const Key&) const = default;
};

// "plugin:<module>|<command>"; an application command has no module.
Key split(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!key.starts_with(kPrefix)) return {"", std::string(key)};
  key.remove_prefix(kPrefix.size());
  const auto bar = key.find('|');
  return {std::string(key.substr(0, bar)),
          bar == std::string_view::npos ? "" : std::string(key.substr(bar + 1))};
}

bool listed(const std::vector<ModuleCommands>& list, const Key& key) {
  for (const auto& entry : list) {
    if (entry.module != key.module) continue;
    if (entry.commands.empty()) return true;
    for (auto command : entry.commands) {
      if (command == key.command) return true;
    }
  }
  return false;
}

class ModuleTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostBuilder builder;
    testing::FakeHost host;
    register_modules(builder, compiled_manifest(), host);
    for (const auto& module : builder.modules()) {
      for (auto command : module->command_names()) {
        handled_.insert({std::string(module->name()), std::string(command)});
      }
    }
    auto table = access::compiled_command_table("app.example.test", access::url_patterns());
    ASSERT_TRUE(table) << table.error();
    for (const auto& [key, grants] : table->allowed) granted_.insert(split(key));
  }

  std::set<Key> handled_;
  std::set<Key> granted_;
};

TEST_F(ModuleTableTest, EveryGrantedCommandIsAnsweredOrListed) {
  ASSERT_FALSE(granted_.empty());
  for (const auto& key : granted_) {
    SCOPED_TRACE(key.module + "|" + key.command);
    EXPECT_FALSE(key.module.empty()) << "the shell grants no application command";
    const int places = int(handled_.contains(key)) + int(listed(kNotProvided, key)) +
                       int(listed(kStillToBuild, key));
    EXPECT_EQ(places, 1) << "answered by a module, not provided, or still to be built: exactly one";
  }
}

TEST_F(ModuleTableTest, EveryListedCommandIsGranted) {
  // A listed command the table does not grant is a misspelling on one side.
  for (const auto* list : {&kNotProvided, &kStillToBuild}) {
    for (const auto& entry : *list) {
      if (entry.commands.empty()) {
        const bool any = std::any_of(granted_.begin(), granted_.end(),
                                     [&](const Key& key) { return key.module == entry.module; });
        EXPECT_TRUE(any) << entry.module;
      }
      for (auto command : entry.commands) {
        EXPECT_TRUE(granted_.contains({std::string(entry.module), std::string(command)}))
            << entry.module << "|" << command;
      }
    }
  }
}

TEST_F(ModuleTableTest, TheModulesAnswerWhatTheyAreKnownFor) {
  // The check above is only as good as the modules' own command lists.
  for (const Key& key : {Key{"app", "version"}, Key{"event", "listen"}, Key{"resources", "close"},
                         Key{"opener", "open_url"}, Key{"opener", "reveal_item_in_dir"},
                         Key{"__BRIDGE_CHANNEL__", "fetch"}}) {
    EXPECT_TRUE(handled_.contains(key)) << key.module << "|" << key.command;
  }
}

TEST_F(ModuleTableTest, OpenPathIsAnsweredButNotGranted) {
  // The module has the command; the table keeps every page from reaching it.
  EXPECT_TRUE(handled_.contains({"opener", "open_path"}));
  EXPECT_FALSE(granted_.contains({"opener", "open_path"}));
}

TEST_F(ModuleTableTest, DialogCommandsAreAnsweredButNotGranted) {
  for (const char* command : {"message", "open", "save"}) {
    EXPECT_TRUE(handled_.contains({"dialog", command})) << command;
    EXPECT_FALSE(granted_.contains({"dialog", command})) << command;
  }
}

}  // namespace
}  // namespace vellico::shell
