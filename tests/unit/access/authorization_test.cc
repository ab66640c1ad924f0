// Origin classification, authorization with the compiled-in table, scopes and their caches,
// and the refusals a page sees through the dispatcher.
#include "access/authorization.h"

#include <gtest/gtest.h>

#include <mutex>

#include "bridge/channel_module.h"
#include "bridge/dispatcher.h"

namespace vellico::access {
namespace {

using bridge::OriginKind;

// For addresses that are known to parse; a bad one is reported with its text.
web::url::Url url(std::string_view text) {
  auto parsed = web::url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return *parsed;
}

// One row of the classification table: how content is addressed, the configured frontend, the
// page's URL and the origin kind it must get.
struct OriginCase {
  SchemeAddressing addressing;
  const char* frontend;  // "" for none
  const char* url;
  OriginKind expected;
};

TEST(ClassifyOrigin, FollowsTheFourLocalRules) {
  const auto H = SchemeAddressing::kHttpLocalhost;
  const auto C = SchemeAddressing::kCustomScheme;
  const auto L = OriginKind::kLocal;
  const auto R = OriginKind::kRemote;
  const OriginCase cases[] = {
      // The content address, by the page's security.
      {H, "https://app.vellico.io/", "http://bridge.localhost/index.html", L},
      {H, "https://app.vellico.io/", "https://bridge.localhost/", L},
      {C, "https://app.vellico.io/", "bridge://localhost/x", L},
      // The frontend origin at any path, query and fragment.
      {H, "https://app.vellico.io/", "https://app.vellico.io/a/b?c=d#e", L},
      {C, "https://app.vellico.io/", "https://app.vellico.io:443/", L},
      {C, "https://app.vellico.io/", "https://app.vellico.io:444/", R},
      {C, "https://app.vellico.io/", "http://app.vellico.io/", R},
      {C, "https://app.vellico.io/", "https://evil.vellico.io/", R},
      {C, "https://app.vellico.io/", "https://app.vellico.io.evil.test/", R},
      {C, "http://localhost:8092/", "http://localhost:8092/page", L},
      {C, "http://localhost:8092/", "http://localhost:8093/page", R},
      // Registered content protocols.
      {H, "https://app.vellico.io/", "http://ipc.localhost/", L},
      {H, "https://app.vellico.io/", "https://ipc.localhost/", L},
      {H, "https://app.vellico.io/", "http://other.localhost/", R},
      {H, "https://app.vellico.io/", "ftp://ipc.localhost/", R},
      {C, "https://app.vellico.io/", "ipc://localhost/", L},
      {C, "https://app.vellico.io/", "ipc://elsewhere/", R},
      {C, "https://app.vellico.io/", "other://localhost/", R},
      // Without a frontend URL the content address is the base.
      {H, "", "http://bridge.localhost:80/", L},
      {C, "", "https://app.vellico.io/", R},
      {C, "https://app.vellico.io/", "data:text/html,hi", R},
  };
  for (const auto& c : cases) {
    // A new policy for each row, so that no frontend carries over from the row before.
    OriginPolicy policy{.addressing = c.addressing};
    // An empty string leaves the frontend unset instead of being parsed as a URL.
    if (*c.frontend != '\0') policy.frontend = url(c.frontend);
    EXPECT_EQ(classify_origin(policy, url(c.url)), c.expected)
        << c.url << " with frontend " << c.frontend;
  }
}

// The host of this shell, over its real table, with a test module per module name that
// records the commands it received.
class AclTest : public ::testing::Test {
 protected:
  AclTest() {
    auto table = compiled_command_table("app.vellico.io", url_patterns());
    EXPECT_TRUE(table.has_value());
    // Only the frontend is set; the other policy members keep their defaults.
    access_ = std::make_shared<AccessControl>(
        std::move(*table), OriginPolicy{.frontend = url("https://app.vellico.io/")});
    auto modules = std::make_shared<bridge::ModuleList>();
    // Requests for a module outside this list cannot be dispatched: "tray" is used below for
    // exactly that, and the opener's grants are tested by calling authorize() directly.
    for (const char* name : {"window", "http", "dialog", "updater", "app"}) {
      modules->add(std::make_shared<RecordingModule>(name, this));
    }
    // The real channel module, not a recorder, so its own error text can show that a request
    // reached it.
    modules->add(bridge::make_channel_module(std::make_shared<bridge::PendingPayloads>()));
    dispatcher_ = std::make_unique<bridge::Dispatcher>(
        bridge::Dispatcher::Options{.invoke_key = "key", .authority = access_, .modules = modules});
  }

  // Sends `command` from `page_url` in the window and webview `label`; returns the answer.
  std::string call(std::string_view command, std::string_view page_url = "https://app.vellico.io/",
                   std::string_view label = "main") {
    std::string answer = "<none>";
    dispatcher_->dispatch(
        bridge::Request{
            .head = {.command = std::string(command), .origin = url(page_url), .invoke_key = "key"},
            .body = nlohmann::json::object()},
        bridge::Caller{.window_label = std::string(label), .webview_label = std::string(label)},
        bridge::Responder([&](bridge::Response r) {
          // The "ok " prefix separates a result from an error, since both are JSON text and could
          // otherwise look alike. Expected error strings therefore carry their JSON quotes.
          if (auto* ok = std::get_if<bridge::JsonAnswer>(&r)) answer = "ok " + ok->json;
          if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) answer = error->json;
        }));
    return answer;
  }

  class RecordingModule final : public bridge::Module {
   public:
    RecordingModule(std::string name, AclTest* test) : name_(std::move(name)), test_(test) {}
    std::string_view name() const override { return name_; }
    bool handle(bridge::Invocation& inv) override {
      // Stands for a command that the module does not know; it leaves last_ untouched.
      if (inv.command == "unknown") return false;
      // The invocation is moved out first, so the resolver must be used through last_ and no
      // longer through inv. Keeping it there lets tests look at the origin and scopes after the
      // call.
      test_->last_ = std::move(inv);
      test_->last_->resolver.resolve(nlohmann::json(name_ + "|" + test_->last_->command));
      return true;
    }

   private:
    std::string name_;
    // Not owned. The fixture holds the dispatcher that calls the modules, and so is still there
    // when they write to last_.
    AclTest* test_;
  };

  std::shared_ptr<AccessControl> access_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  // Changes only when a recording module accepts a command; after a refused call it still holds
  // the earlier invocation.
  std::optional<bridge::Invocation> last_;
};

TEST_F(AclTest, StartDraggingFromMainAtAnyPageOfTheFrontend) {
  for (const char* page : {"https://app.vellico.io/", "https://app.vellico.io/deep/path?q=1#frag",
                           "https://app.vellico.io/login#/route"}) {
    // The module sees the command without its "plugin:window|" prefix, and its answer puts the two
    // parts together again.
    EXPECT_EQ(call("plugin:window|start_dragging", page), R"(ok "window|start_dragging")") << page;
    ASSERT_TRUE(last_.has_value());
    // The origin kind reaches the module with the invocation, so path, query and fragment must not
    // have changed it.
    EXPECT_EQ(last_->origin, OriginKind::kLocal);
  }
}

TEST_F(AclTest, RefusalsNameTheFullCommand) {
  const std::string refused = R"("Command plugin:window|start_dragging not allowed by ACL")";
  // Right page, wrong label; the next two calls have the right label but a foreign page. Each
  // condition alone is enough to refuse.
  EXPECT_EQ(call("plugin:window|start_dragging", "https://app.vellico.io/", "second"), refused);
  EXPECT_EQ(call("plugin:window|start_dragging", "https://Main.test/", "main"), refused);
  EXPECT_EQ(call("plugin:window|start_dragging", "https://evil.test/", "main"), refused);
  // Page and label are both right here and the modules exist, so what is missing is a grant for
  // the command itself.
  for (const char* command : {"plugin:dialog|message", "plugin:updater|check",
                              "plugin:updater|download", "plugin:updater|install",
                              "plugin:updater|download_and_install", "plugin:window|maximize"}) {
    EXPECT_EQ(call(command), std::string("\"Command ") + command + " not allowed by ACL\"");
  }
  // Labels are matched whole and case-sensitively.
  EXPECT_EQ(call("plugin:window|close", "https://app.vellico.io/", "Main"),
            R"("Command plugin:window|close not allowed by ACL")");
  EXPECT_EQ(call("plugin:window|close", "https://app.vellico.io/", "main2"),
            R"("Command plugin:window|close not allowed by ACL")");
}

TEST_F(AclTest, BareCommandsLocalAndRemote) {
  // The same unknown command gives two answers: the frontend learns that it was not found, while a
  // remote page is told only that it is not allowed.
  EXPECT_EQ(call("greet"), R"("Command greet not found")");
  EXPECT_EQ(call("greet", "https://evil.test/"), R"("Command greet not allowed by ACL")");
}

TEST_F(AclTest, ModuleAndCommandRefusals) {
  // A missing module is reported by the module's name, not by the full command.
  EXPECT_EQ(call("plugin:tray|new"), R"("plugin tray not found")");
  EXPECT_EQ(call("plugin:window|activity_name"), R"(ok "window|activity_name")");
  // The module exists here, yet the answer has the wording of a refusal, not of a missing module.
  EXPECT_EQ(call("plugin:app|unknown"), R"("Command plugin:app|unknown not allowed by ACL")");
}

TEST_F(AclTest, ChannelFetchGoesThroughFromAnyOriginAndWindow) {
  // Neither the page nor the label is one the other commands accept. The complaint about a header
  // shows that the request got past authorization, since the request carries none.
  EXPECT_EQ(call(bridge::kChannelFetchCommand, "https://evil.test/", "other"),
            R"("missing channel id header")");
}

TEST_F(AclTest, IsMaximizedWithItsFourGrantsIsDispatched) {
  // The counterpart of the refused "plugin:window|maximize" above: a grant covers the exact
  // command, not similar names.
  EXPECT_EQ(call("plugin:window|is_maximized"), R"(ok "window|is_maximized")");
}

struct FetchScopeEntry {
  std::string url;
};

// Shared by the tests that count conversions; each sets it to zero before counting, so their order
// does not matter.
int conversions = 0;
bridge::ScopeValueConverter<FetchScopeEntry> fetch_entry() {
  // Each call to fetch_entry() returns a new converter. The counts below hold only if the cache
  // does not depend on which converter object is passed.
  return [](const nlohmann::json& value) -> std::expected<FetchScopeEntry, std::string> {
    ++conversions;
    if (!value.contains("url")) return std::unexpected(std::string("no url"));
    return FetchScopeEntry{value.at("url").get<std::string>()};
  };
}

TEST_F(AclTest, FetchGetsTheFivePatternsConvertedOnce) {
  conversions = 0;
  // Every round dispatches a new request, so the cached values must outlive a single invocation.
  // Without the cache, three rounds of five entries would count 15.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(call("plugin:http|fetch"), R"(ok "http|fetch")");
    auto scope = bridge::command_scope<FetchScopeEntry>(last_->scopes.get(), fetch_entry());
    ASSERT_TRUE(scope.has_value());
    std::vector<std::string> urls;
    for (const auto& entry : scope->allow) urls.push_back(entry.url);
    // Comparing vectors checks the order of the patterns as well as their text.
    EXPECT_EQ(urls, (std::vector<std::string>{"http://localhost:*", "http://127.0.0.1:*",
                                              "http://10.*.*.*:*", "http://192.168.*.*:*",
                                              "http://172.*.*.*:*"}));
    EXPECT_TRUE(scope->deny.empty());
  }
  // Cached after the first use: five values converted once, not per request.
  EXPECT_EQ(conversions, 5);
  // Another scope id has its own cache entry.
  ASSERT_EQ(call("plugin:http|fetch_send"), R"(ok "http|fetch_send")");
  ASSERT_TRUE(
      bridge::command_scope<FetchScopeEntry>(last_->scopes.get(), fetch_entry()).has_value());
  // The five from fetch plus five for fetch_send; a cache shared between the two commands would
  // have left the count at 5.
  EXPECT_EQ(conversions, 10);
}

TEST_F(AclTest, CommandsWithoutScopeIdsAndModuleScopes) {
  ASSERT_EQ(call("plugin:app|version"), R"(ok "app|version")");
  // No scope is not an error: the result has a value whose lists are both empty.
  auto none = bridge::command_scope<FetchScopeEntry>(last_->scopes.get(), fetch_entry());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
  // The module's own scope is looked up separately from the command's, and is empty for this
  // module too.
  auto app_module = bridge::module_scope<FetchScopeEntry>(last_->scopes.get(), fetch_entry());
  ASSERT_TRUE(app_module.has_value());
  EXPECT_TRUE(app_module->allow.empty());

  // The opener's module scope, converted once per scope type.
  conversions = 0;
  // Asks the access control directly, because the fixture registers no opener module; the decision
  // carries the scopes that a dispatched command would receive.
  auto opener =
      access_->authorize("plugin:opener|open_url", url("https://app.vellico.io/"), "main", "main");
  ASSERT_TRUE(opener.allowed);
  // The second round must take the values from the cache: 4 conversions in all, not 8.
  for (int round = 0; round < 2; ++round) {
    auto scope = bridge::module_scope<FetchScopeEntry>(opener.scopes.get(), fetch_entry());
    ASSERT_TRUE(scope.has_value());
    // Has to stop the test on a mismatch, because entries 0 and 3 are indexed next.
    ASSERT_EQ(scope->allow.size(), 4U);
    EXPECT_EQ(scope->allow[0].url, "mailto:*");
    EXPECT_EQ(scope->allow[3].url, "https://*");
  }
  EXPECT_EQ(conversions, 4);
}

TEST(Authorization, DeniedEntriesWinOverAllowedOnesWhateverTheLabels) {
  CommandTable table;
  table.allowed["plugin:x|y"] = {CommandGrant{.windows = {"main"}, .origin = LocalOrigin{}}};
  // The denied entry names a window that is not the caller's, yet the call from "main" is refused:
  // labels do not narrow a denial.
  table.denied["plugin:x|y"] = {CommandGrant{.windows = {"nobody"}, .origin = LocalOrigin{}}};
  // Has webview patterns only. The last two checks swap the labels to show which argument is
  // which: window "w" with webview "view" passes, the reverse does not.
  table.allowed["plugin:x|z"] = {CommandGrant{.webviews = {"view"}, .origin = LocalOrigin{}}};
  AccessControl control(std::move(table), OriginPolicy{.frontend = url("https://app.test/")});
  EXPECT_FALSE(control.authorize("plugin:x|y", url("https://app.test/"), "main", "main").allowed);
  // Webview patterns count as well as window patterns.
  EXPECT_TRUE(control.authorize("plugin:x|z", url("https://app.test/"), "w", "view").allowed);
  EXPECT_FALSE(control.authorize("plugin:x|z", url("https://app.test/"), "view", "w").allowed);
}

TEST(Authorization, RemoteGrantsConsultTheirCompiledPattern) {
  // A matcher that admits one exact URL: this checks that the grant's matcher decides, not any
  // URLPattern semantics.
  class OneUrl final : public UrlMatcher {
   public:
    bool matches(const web::url::Url& u) const override {
      return u.href() == "https://cdn.test/ok";
    }
  };
  CommandTable table;
  table.allowed["plugin:x|y"] = {CommandGrant{
      .windows = {"main"},
      .origin =
          RemoteOrigin{.source = "https://cdn.test/ok", .matcher = std::make_shared<OneUrl>()}}};
  table.allowed["plugin:x|none"] = {
      CommandGrant{.windows = {"main"}, .origin = RemoteOrigin{.source = "https://cdn.test/*"}}};
  AccessControl control(std::move(table), OriginPolicy{.frontend = url("https://app.test/")});
  auto remote = control.authorize("plugin:x|y", url("https://cdn.test/ok"), "main", "main");
  // Being allowed does not make a page local: the decision still reports it as remote.
  EXPECT_EQ(remote.origin, OriginKind::kRemote);
  EXPECT_TRUE(remote.allowed);
  EXPECT_FALSE(control.authorize("plugin:x|y", url("https://cdn.test/no"), "main", "main").allowed);
  // A remote grant does not serve a local page.
  EXPECT_FALSE(control.authorize("plugin:x|y", url("https://app.test/"), "main", "main").allowed);
  // Without a compiled pattern a remote grant matches nothing.
  EXPECT_FALSE(
      control.authorize("plugin:x|none", url("https://cdn.test/a"), "main", "main").allowed);
}

TEST(GlobLabels, WholeLabelCaseSensitiveGlob) {
  // The pattern is the first argument and the label the second.
  const LabelMatcher labels = glob_labels();
  EXPECT_TRUE(labels("main", "main"));
  EXPECT_FALSE(labels("main", "Main"));
  // Labels are not trimmed, so a trailing space makes a different label.
  EXPECT_FALSE(labels("main", "main "));
  EXPECT_FALSE(labels("main", ""));
  EXPECT_TRUE(labels("m*", "main"));
  EXPECT_TRUE(labels("*", "main"));
  // A question mark stands for a single character, so "m?" fits two-letter labels and not the four
  // letters of "main".
  EXPECT_FALSE(labels("m?", "main"));
}

TEST(Authorization, TheCompiledRemoteGrantAdmitsEveryPageOfItsHostAndNothingElse) {
  // A frontend served over http (as in development) makes its https twin a remote origin,
  // which the table's remote grant "https://" + host + "/*" serves.
  auto table = compiled_command_table("app.vellico.io", url_patterns());
  ASSERT_TRUE(table.has_value()) << table.error();
  // Only the scheme differs from the fixture's frontend, which is enough to make the https pages
  // remote and so leave the decision to the remote grant.
  AccessControl control(std::move(*table), OriginPolicy{.frontend = url("http://app.vellico.io/")});
  for (const char* page : {"https://app.vellico.io/", "https://app.vellico.io/a/b?q=1#f"}) {
    const auto decision =
        control.authorize("plugin:window|start_dragging", url(page), "main", "main");
    EXPECT_EQ(decision.origin, OriginKind::kRemote) << page;
    EXPECT_TRUE(decision.allowed) << page;
  }
  // Near misses of the granted host: an unrelated one, one that only starts with the same name,
  // the right host on port 8443 instead of the default 443, and another host over http.
  for (const char* page : {"https://evil.test/", "https://app.vellico.io.evil.test/",
                           "https://app.vellico.io:8443/", "http://other.test/"}) {
    EXPECT_FALSE(
        control.authorize("plugin:window|start_dragging", url(page), "main", "main").allowed)
        << page;
  }
}

}  // namespace
}  // namespace vellico::access
