// The compiled-in command table as data.
#include "access/command_table.h"

#include <gtest/gtest.h>

#include <set>

namespace vellico::access {
namespace {

// Builds the table through the real url_patterns() factory for the tests that only read it. The
// host passed here reappears in the remote pattern those tests expect, so the two must change
// together.
CommandTable table() {
  auto made = compiled_command_table("app.vellico.io", url_patterns());
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

TEST(CommandTable, Has103AllowedKeysAndNoDeniedOnes) {
  const CommandTable t = table();
  EXPECT_EQ(t.allowed.size(), 103U);
  EXPECT_TRUE(t.denied.empty());
  std::map<std::string, int> per_module;
  for (const auto& [key, grants] : t.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // Cuts the module name out of the key; 7 is the length of "plugin:". In
    // "plugin:window|is_maximized" the bar is at index 13, so substr(7, 6) gives "window". The
    // assertion above stops the test before a key without the prefix is cut in the wrong place.
    per_module[key.substr(7, key.find('|') - 7)]++;
  }
  // These counts add up to the 103 checked above. Comparing whole maps also catches a command that
  // moved between modules, which leaves the total unchanged.
  const std::map<std::string, int> expected = {
      {"app", 8},  {"event", 4},     {"http", 5},  {"image", 5},   {"menu", 22},  {"opener", 2},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 32}};
  EXPECT_EQ(per_module, expected);
}

TEST(CommandTable, LeavesOutWhatNoPageMayCall) {
  const CommandTable t = table();
  for (const char* key :
       {"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save", "plugin:updater|check",
        "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
        "plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|create",
        "plugin:window|destroy", "plugin:webview|create_webview", "plugin:app|exit",
        "plugin:opener|open_path", "greet"}) {
    EXPECT_FALSE(t.allowed.contains(key)) << key;
  }
  // The lookup is by exact key, so toggle_maximize may be allowed while maximize and unmaximize
  // are refused above.
  EXPECT_TRUE(t.allowed.contains("plugin:window|toggle_maximize"));
}

TEST(CommandTable, EveryKeyHasTheLocalAndRemotePairForMain) {
  const CommandTable t = table();
  for (const auto& [key, grants] : t.allowed) {
    // plugin:window|is_maximized carries two pairs, so four grants; the other keys carry one pair,
    // so two.
    const std::size_t pairs = key == "plugin:window|is_maximized" ? 2 : 1;
    ASSERT_EQ(grants.size(), 2 * pairs) << key;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      EXPECT_EQ(grants[i].windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(grants[i].webviews.empty()) << key;
      // Order matters: within each pair the local grant sits at the even index and the remote one
      // at the odd index after it.
      if (i % 2 == 0) {
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[i].origin)) << key;
      } else {
        ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(grants[i].origin)) << key;
        EXPECT_EQ(std::get<RemoteOrigin>(grants[i].origin).source, "https://app.vellico.io/*");
      }
    }
  }
}

TEST(CommandTable, FetchCommandsNameScopes1To5) {
  const CommandTable t = table();
  const std::map<std::string, std::uint64_t> ids = {{"plugin:http|fetch", 1},
                                                    {"plugin:http|fetch_cancel", 2},
                                                    {"plugin:http|fetch_send", 3},
                                                    {"plugin:http|fetch_read_body", 4},
                                                    {"plugin:http|fetch_cancel_body", 5}};
  for (const auto& [key, grants] : t.allowed) {
    // Looked up once per key, since every grant of a key, local or remote, must carry the same
    // scope id.
    auto it = ids.find(key);
    for (const auto& grant : grants) {
      if (it == ids.end()) {
        EXPECT_EQ(grant.scope_id, std::nullopt) << key;
      } else {
        // Comparing the optional with a plain number also fails when the grant has no scope id.
        EXPECT_EQ(grant.scope_id, it->second) << key;
      }
    }
  }
  const nlohmann::json fetch_allow = nlohmann::json::parse(R"([
    {"url": "http://localhost:*"}, {"url": "http://127.0.0.1:*"}, {"url": "http://10.*.*.*:*"},
    {"url": "http://192.168.*.*:*"}, {"url": "http://172.*.*.*:*"}])");
  ASSERT_EQ(t.command_scopes.size(), 5U);
  // With the size fixed at 5, finding ids 1 to 5 proves that there are no others. The five
  // commands have separate entries with equal contents.
  for (std::uint64_t id = 1; id <= 5; ++id) {
    EXPECT_EQ(nlohmann::json(t.command_scopes.at(id).allow), fetch_allow) << id;
    EXPECT_TRUE(t.command_scopes.at(id).deny.empty());
  }
  ASSERT_EQ(t.module_scopes.size(), 1U);
  // Module scopes are keyed by module name rather than by number. The comparison is between JSON
  // arrays, so the order of the patterns counts too.
  EXPECT_EQ(
      nlohmann::json(t.module_scopes.at("opener").allow),
      nlohmann::json::parse(
          R"([{"url": "mailto:*"}, {"url": "tel:*"}, {"url": "http://*"}, {"url": "https://*"}])"));
}

TEST(CommandTable, RemotePatternIsCompiledOnceWithTheFrontendHost) {
  std::vector<std::string> compiled;
  auto made =
      compiled_command_table("localhost:8092",
                             [&](std::string_view source)
                                 -> std::expected<std::shared_ptr<const UrlMatcher>, std::string> {
                               compiled.emplace_back(source);
                               // A null matcher is enough here, because this test looks only at
                               // the source texts handed to the factory.
                               return nullptr;
                             });
  ASSERT_TRUE(made.has_value());
  // One element in the list means one factory call for the whole table, however many remote grants
  // share the pattern. The port stays part of the host.
  EXPECT_EQ(compiled, std::vector<std::string>{"https://localhost:8092/*"});

  auto failed = compiled_command_table(
      "x", [](std::string_view) -> std::expected<std::shared_ptr<const UrlMatcher>, std::string> {
        return std::unexpected(std::string("bad pattern"));
      });
  ASSERT_FALSE(failed.has_value());
  // The factory's error text must come through unchanged, with nothing added around it.
  EXPECT_EQ(failed.error(), "bad pattern");
}

}  // namespace
}  // namespace vellico::access
