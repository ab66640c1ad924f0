// The `opener` module through the dispatcher and the compiled-in table, with a recording opener
// in place of the desktop.
#include "services/opener/opener_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "access/authorization.h"
#include "bridge/dispatcher.h"
#include "tests/support/recording_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/services/module_dispatcher.h"

namespace vellico::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Open = testing::RecordingOpener::Open;

// Runs blocking work at once, so every answer is there when dispatch returns.
bool run_inline(runtime::Task task) {
  task();
  return true;
}

// Requests enter through the dispatcher and their effects are read back from opener_, which the
// module shares. A test can therefore check both the answer the page gets and what would have
// reached the desktop.
class OpenerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "allowed");
    fs::create_directories(root_ / "secret");
    for (const char* name : {"allowed/a.txt", "allowed/b.txt", "secret/c.txt"}) {
      // The files must really exist, since a path that is missing on disk gets an error instead of
      // being revealed. Their content plays no part.
      std::ofstream(root_ / name) << "x";
    }
    // The link lies inside the allowed folder but resolves to secret/c.txt, so a check of the
    // path's text alone would let it through.
    fs::create_symlink(root_ / "secret/c.txt", root_ / "allowed/link.txt");
    use_table([](access::CommandTable&) {});
  }
  // The compiled table, changed by `edit`, behind a fresh dispatcher.
  void use_table(const std::function<void(access::CommandTable&)>& edit) {
    // Each call starts again from the compiled table, so edits do not add up, while opener_ and
    // its records carry over to the new dispatcher. A failed assertion leaves this helper only,
    // not the test that called it.
    auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
    ASSERT_TRUE(table.has_value());
    edit(*table);
    dispatcher_ = module_dispatcher(make_opener_module(opener_, run_inline), std::move(*table));
  }

  // The answer's JSON text, prefixed "error " for an error answer.
  std::string call(std::string_view command, json args) {
    // The placeholder stays if no answer arrives, or one of a kind not handled below. The
    // responder writes to this local by reference, so it has to run before call returns, which
    // run_inline provides for.
    std::string answer = "<none>";
    // The origin and the invoke key repeat the values module_dispatcher is built with, so what a
    // test sees refused is due to the command or its arguments.
    dispatcher_->dispatch(
        bridge::Request{.head = {.command = "plugin:opener|" + std::string(command),
                                 .origin = *web::url::parse("https://app.vellico.io/"),
                                 .invoke_key = "key"},
                        .body = std::move(args)},
        bridge::Caller{.window_label = "main", .webview_label = "main"},
        bridge::Responder([&](bridge::Response r) {
          if (auto* ok = std::get_if<bridge::JsonAnswer>(&r)) answer = ok->json;
          if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) answer = "error " + error->json;
        }));
    return answer;
  }

  // Errors arrive as JSON text, so the message is quoted and escaped here too: error("x") gives
  // error "x" with the quotes included.
  static std::string error(std::string_view message) { return "error " + json(message).dump(); }

  std::shared_ptr<testing::RecordingOpener> opener_ = std::make_shared<testing::RecordingOpener>();
  testing::TempDir dir_{"vellico-opener"};
  // This reference is bound through dir_, so dir_ has to stay declared before it.
  const fs::path& root_ = dir_.path();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

TEST_F(OpenerModuleTest, OpenUrlWithinTheShellScope) {
  // The URL goes to the opener as sent, with its space not encoded. A null `with` on the next line
  // is treated like a missing one, and both are recorded with no program.
  EXPECT_EQ(call("open_url", {{"url", "https://example.com/a b"}}), "null");
  EXPECT_EQ(call("open_url", {{"url", "mailto:a@example.com"}, {"with", nullptr}}), "null");
  EXPECT_EQ(opener_->opens(), (std::vector<Open>{{"url", "https://example.com/a b", {}},
                                                 {"url", "mailto:a@example.com", {}}}));
}

// The shell's entries name no program, so a `with` is refused even for a URL that would pass
// without it. The upper-case scheme fails because the pattern is matched against the text as sent.
TEST_F(OpenerModuleTest, OpenUrlRefusals) {
  const std::pair<json, std::string> cases[] = {
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "HTTPS://example.com/"}}, "Not allowed to open url HTTPS://example.com/"},
      {{{"url", "https://example.com/"}, {"with", "inAppBrowser"}},
       "Not allowed to open url https://example.com/ with inAppBrowser"},
      {{{"url", "https://example.com/"}, {"with", "firefox"}},
       "Not allowed to open url https://example.com/ with firefox"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(call("open_url", args), error(message)) << args;
  }
  EXPECT_TRUE(opener_->opens().empty());
}

// The path is one that exists, yet the error is the ACL's and not the scope's "Not allowed to open
// path": the command table stops the call before the module's scope is consulted.
TEST_F(OpenerModuleTest, OpenPathIsNotGrantedByTheShell) {
  EXPECT_EQ(call("open_path", {{"path", root_ / "allowed/a.txt"}}),
            error("Command plugin:opener|open_path not allowed by ACL"));
  EXPECT_TRUE(opener_->opens().empty());
}

TEST_F(OpenerModuleTest, InAppBrowserIsDroppedOnlyAfterTheScopeTest) {
  use_table([](access::CommandTable& table) {
    // With `app` set to true the entry accepts any program, so both calls pass the scope.
    // Afterwards inAppBrowser is removed and recorded as no program, while firefox is handed on.
    // Dropping it before the scope test would make the inAppBrowser refusal above pass.
    table.module_scopes["opener"].allow = {json::parse(R"({"url":"https://*","app":true})")};
  });
  EXPECT_EQ(call("open_url", {{"url", "https://a/"}, {"with", "inAppBrowser"}}), "null");
  EXPECT_EQ(call("open_url", {{"url", "https://a/"}, {"with", "firefox"}}), "null");
  EXPECT_EQ(opener_->opens(),
            (std::vector<Open>{{"url", "https://a/", {}}, {"url", "https://a/", "firefox"}}));
}

TEST_F(OpenerModuleTest, PathEntriesMatchTheResolvedPath) {
  const std::string allowed = (root_ / "allowed").string();
  use_table([&](access::CommandTable& table) {
    // The shell does not grant open_path, so it borrows the grant of open_url. Without this the
    // ACL would answer first and the scope would never be reached.
    table.allowed["plugin:opener|open_path"] = table.allowed.at("plugin:opener|open_url");
    table.module_scopes["opener"].allow = {json{{"path", allowed + "/*"}}};
  });
  // The "/./" is gone from the recorded path, which shows that the opener receives the resolved
  // form and not the text of the request.
  EXPECT_EQ(call("open_path", {{"path", allowed + "/./a.txt"}}), "null");
  // Out of the folder through "..", or through a link that points elsewhere.
  for (const std::string& path : {allowed + "/../secret/c.txt", allowed + "/link.txt"}) {
    // Both paths begin with the allowed folder and would match the pattern as plain text. They are
    // refused because they resolve to secret/c.txt, yet the message quotes the path as it was
    // sent.
    EXPECT_EQ(call("open_path", {{"path", path}}), error("Not allowed to open path " + path));
  }
  EXPECT_EQ(opener_->opens(), (std::vector<Open>{{"path", allowed + "/a.txt", {}}}));
}

TEST_F(OpenerModuleTest, RevealGroupsByFolder) {
  const auto a = root_ / "allowed/a.txt";
  const auto b = root_ / "allowed/b.txt";
  const auto c = root_ / "secret/c.txt";
  // Files of one folder share a group, so a and b give one group with two items, while a and c
  // give two groups in the order of the request. The empty list answers null without reaching the
  // opener, hence three calls but two records.
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", {a, b}}}), "null");
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", {a, c}}}), "null");
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", json::array()}}), "null");
  using Groups = std::vector<platform::RevealGroup>;
  EXPECT_EQ(opener_->reveals(),
            (std::vector<Groups>{{{root_ / "allowed", {a, b}}},
                                 {{root_ / "allowed", {a}}, {root_ / "secret", {c}}}}));
}

TEST_F(OpenerModuleTest, RevealFailures) {
  // These two fail before the opener is called, as the empty record below shows: one path does not
  // exist, and the root has no parent folder to group it under.
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", {root_ / "missing"}}}),
            error("path doesn't exist"));
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", {"/"}}}), error("Path doesn't have a parent: /"));
  EXPECT_TRUE(opener_->reveals().empty());
  // From here the recorder itself fails, and its message must come back to the page unchanged.
  opener_->fail_with("the file manager said no");
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", {root_ / "allowed/a.txt"}}}),
            error("the file manager said no"));
}

TEST_F(OpenerModuleTest, FailuresOfTheSystemReachThePage) {
  opener_->fail_with("No application is registered as handling this file");
  // tel: is within the shell's scope, so this error comes from the opener and not from a refusal.
  EXPECT_EQ(call("open_url", {{"url", "tel:123"}}),
            error("No application is registered as handling this file"));
}

TEST(NavigationOpener, HandsOverOnlyWhatTheScopeAllows) {
  auto opener = std::make_shared<testing::RecordingOpener>();
  const bridge::RawScopeLists scope{
      .allow = {json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "https://*"}}},
      .deny = {json{{"url", "tel:900*"}}}};
  auto navigate = make_navigation_opener(opener, scope, run_inline);
  // Two of the six URLs survive. The ssh, file and steam URLs match no allow entry, and tel:900123
  // matches "tel:*" but is also caught by the deny entry "tel:900*".
  for (const char* url : {"mailto:a@example.com", "tel:123", "ssh://host", "tel:900123",
                          "file:///etc/passwd", "steam://run/1"}) {
    navigate(url);
  }
  EXPECT_EQ(opener->opens(),
            (std::vector<Open>{{"url", "mailto:a@example.com", {}}, {"url", "tel:123", {}}}));

  // A scope with an entry that cannot be read opens nothing.
  auto unreadable = make_navigation_opener(
      opener, {.allow = {json{{"url", "mailto:*"}}}, .deny = {json(42)}}, run_inline);
  // The allow entry alone would let this URL through, but the deny list holds the number 42, which
  // is no entry. Skipping it would silently widen the scope. The recorder is shared with the first
  // part, so its count stays at 2.
  unreadable("mailto:b@example.com");
  EXPECT_EQ(opener->opens().size(), 2u);
}

}  // namespace
}  // namespace vellico::services
