// Dispatch on both transports: the four refusal texts, the gate, and the key compare.
#include <gtest/gtest.h>

using namespace std::string_view_literals;

#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

// Each row gives one posted command, the page's origin, whether the authority refuses it, and the
// text that must come back.
struct RefusalCase {
  const char* command;
  const char* origin;
  // When true, the test puts the row's own command into the authority's refused set. It does not
  // promise a refusal: the local "greet" row sets it and is still answered "not found".
  bool refused_by_table;
  const char* answer;  // the JSON error value
};

// The rows vary one input at a time. "greet" is refused only when a remote origin and an entry in
// the refused set come together; either one alone falls through to "not found". A missing name
// leaves two spaces in the answer, so "plugin:test" gives "Command  not found".
const RefusalCase kRefusals[] = {
    {"plugin:dialog|message", "https://app.test", true,
     R"("Command plugin:dialog|message not allowed by ACL")"},
    {"plugin:nosuch|x", "https://app.test", false, R"("plugin nosuch not found")"},
    {"plugin:test|nosuch", "https://app.test", false, R"("Command nosuch not found")"},
    // Only the text up to a further "|" is the command part.
    {"plugin:test|nosuch|echo", "https://app.test", false, R"("Command nosuch not found")"},
    {"plugin:test", "https://app.test", false, R"("Command  not found")"},
    {"plugin:", "https://app.test", false, R"("plugin  not found")"},
    // Bare names: a local page reaches the application's handler, which handles nothing...
    {"greet", "https://app.test", true, R"("Command greet not found")"},
    // ...a remote one is stopped by the gate.
    {"greet", "https://other.test", true, R"("Command greet not allowed by ACL")"},
    {"greet", "https://other.test", false, R"("Command greet not found")"},
    {"plugin:test|echo", "https://other.test", true,
     R"("Command plugin:test|echo not allowed by ACL")"},
};

class RefusalTest : public BridgeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, AnswersTheFixedText) {
  const RefusalCase& c = GetParam();
  // The set has to be filled before post(), because the answer is already made when post()
  // returns.
  if (c.refused_by_table) authority_->refused = {c.command};
  auto scripts = post(record(c.command, "{}"), c.origin);
  ASSERT_EQ(scripts.size(), 1U);
  // The answer column carries its own double quotes, so it is spliced in unchanged and the page's
  // callback receives a JSON string.
  EXPECT_EQ(scripts[0],
            std::string("window.__BRIDGE_INTERNALS__.runCallback(22, ") + c.answer + ")");
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusalTest, ::testing::ValuesIn(kRefusals));

// The command is in the refused set and comes from a foreign origin, so an ordinary command would
// be refused here. The answer about the missing header shows that this one ran instead of being
// stopped.
TEST_F(BridgeTest, ChannelFetchPassesTheGateFromAnyOrigin) {
  authority_->refused = {std::string(kChannelFetchCommand)};
  auto scripts = post(record(kChannelFetchCommand, "null"), "https://elsewhere.test");
  ASSERT_EQ(scripts.size(), 1U);
  EXPECT_EQ(scripts[0],
            R"(window.__BRIDGE_INTERNALS__.runCallback(22, "missing channel id header"))");
}

// The last argument of record() replaces the key. The untouched call count shows that the key is
// compared before the authority is asked, and the only trace of the request is the diagnostic
// line.
TEST_F(BridgeTest, WrongKeyOnTheMessageChannelAnswersNothing) {
  auto scripts = post(record("plugin:test|echo", "{}", "null", "guess"));
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(diagnostics_, std::vector<std::string>{
                              "__BRIDGE_INVOKE_KEY__ expected <redacted> but received guess"});
  EXPECT_EQ(authority_->calls, 0);
}

TEST(InvokeKey, ComparesWholeKeys) {
  EXPECT_TRUE(invoke_keys_equal("abc", "abc"));
  EXPECT_FALSE(invoke_keys_equal("abc", "abd"));
  EXPECT_FALSE(invoke_keys_equal("abc", "ab"));
  // The sv suffix keeps the trailing NUL, so this key is four bytes long. As a plain C string it
  // would end at the NUL and equal "abc".
  EXPECT_FALSE(invoke_keys_equal("abc", "abc\0"sv));
  EXPECT_FALSE(invoke_keys_equal("abc", ""));
  EXPECT_TRUE(invoke_keys_equal("", ""));
}

TEST(InvokeKey, MismatchLineRedactsTheLaunchKeyAndStaysOneLine) {
  // The received key is whatever the sender wrote, so control bytes are shown as a backslash, "x"
  // and two lower-case hex digits. A raw newline would otherwise split the diagnostic in two.
  EXPECT_EQ(invoke_key_mismatch_line("a\nb\x7F"),
            "__BRIDGE_INVOKE_KEY__ expected <redacted> but received a\\x0ab\\x7f");
}

TEST(InvokeKey, DefaultSinkWritesTheLineToStandardError) {
  // Fails the test as soon as it is asked, since a request with the wrong key must be dropped
  // before authorization.
  class NoAuthority final : public Authority {
   public:
    AccessDecision authorize(std::string_view, const web::url::Url&, std::string_view,
                             std::string_view) override {
      ADD_FAILURE() << "a wrong-key request was authorized";
      return {};
    }
    bool has_app_acl() const override { return false; }
  };
  Dispatcher dispatcher(
      {.invoke_key = "the-secret-launch-key", .authority = std::make_shared<NoAuthority>()});
  auto origin = web::url::parse("https://app.test/");
  ASSERT_TRUE(origin.has_value());
  bool answered = false;
  ::testing::internal::CaptureStderr();
  auto admitted = dispatcher.admit(
      RequestHead{.command = "plugin:app|version", .origin = *origin, .invoke_key = "received-key"},
      Caller{}, Responder([&](Response) { answered = true; }));
  // Ends the capture started just before admit(). The comparison below is exact, so any further
  // output from admit() on standard error would fail it.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(admitted.has_value());
  EXPECT_FALSE(answered);
  EXPECT_EQ(err, "__BRIDGE_INVOKE_KEY__ expected <redacted> but received received-key\n");
  EXPECT_EQ(err.find("the-secret-launch-key"), std::string::npos);
}

TEST(CommandNames, SplitAsTheDispatcherDoes) {
  struct Case {
    std::string_view full, module, command;
    bool plugin;
  };
  // The prefix is case-sensitive and needs its colon. The module runs to the first "|" and the
  // command to the next, so "plugin:a|b|c" gives "a" and "b" and drops "c". Without the prefix the
  // whole text is the command, including any "|".
  for (const Case& c :
       {Case{"plugin:window|start_dragging", "window", "start_dragging", true},
        Case{"plugin:a|b|c", "a", "b", true}, Case{"plugin:a", "a", "", true},
        Case{"plugin:|x", "", "x", true}, Case{"plugin:", "", "", true},
        Case{"plugin", "", "plugin", false}, Case{"Plugin:a|b", "", "Plugin:a|b", false},
        Case{"greet", "", "greet", false}}) {
    const CommandName name = split_command_name(c.full);
    EXPECT_EQ(name.module, c.module) << c.full;
    EXPECT_EQ(name.command, c.command) << c.full;
    EXPECT_EQ(name.is_plugin, c.plugin) << c.full;
  }
}

}  // namespace
}  // namespace vellico::bridge::test

namespace vellico::bridge {
namespace {

// A handler runs without the module list's lock, so it may use the list itself (the old code
// held the lock across the handler, and this test hung).
TEST(ModuleList, AHandlerMayUseTheListWhileItRuns) {
  auto modules = std::make_shared<ModuleList>();
  bool inner_ran = false;
  CommandModule::Table inner;
  inner.emplace("ping", [&](Invocation) { inner_ran = true; });
  modules->add(std::make_shared<CommandModule>("inner", std::move(inner)));
  CommandModule::Table outer;
  // The list owns the handler, so the handler must not own the list.
  outer.emplace("relay", [list = modules.get()](Invocation) {
    // The nested offer runs its handler before it returns, so one handler is active inside another
    // on the same thread. A plain mutex held across handlers would block here forever.
    Invocation nested{.command = "ping", .resolver = Resolver(Responder({}))};
    EXPECT_EQ(list->offer("inner", nested), ModuleList::Outcome::kHandled);
    list->add(std::make_shared<CommandModule>("late", CommandModule::Table{}));
  });
  modules->add(std::make_shared<CommandModule>("outer", std::move(outer)));

  Invocation call{.command = "relay", .resolver = Resolver(Responder({}))};
  EXPECT_EQ(modules->offer("outer", call), ModuleList::Outcome::kHandled);
  EXPECT_TRUE(inner_ran);
  // "late" was added by the running handler with an empty table, so it is found but knows no
  // command, while "nope" was never added. The two outcomes must stay distinct.
  Invocation missing{.command = "x", .resolver = Resolver(Responder({}))};
  EXPECT_EQ(modules->offer("late", missing), ModuleList::Outcome::kUnknownCommand);
  EXPECT_EQ(modules->offer("nope", missing), ModuleList::Outcome::kNoModule);
}

}  // namespace
}  // namespace vellico::bridge
