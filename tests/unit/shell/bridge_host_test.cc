/*
 * Checks how the shell connects the bridge to a host, registers its modules and assembles the
 * scripts each web view starts with. The first group of tests plays the platform's part: it takes
 * the scheme or message handler that connect_bridge installed on a fake host, calls it directly,
 * and looks at the answer and at what a recording authority was asked. The second group fills a
 * HostBuilder with the key, the protocol script and the modules, in that order, and then reads
 * back the module list or passes the builder to bootstrap_scripts. Registration order matters
 * there, because it fixes the order of the module scripts.
 */
#include "shell/bridge_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/global_api.h"
#include "shell/startup.h"
#include "tests/support/fake_platform.h"

namespace vellico::shell {
namespace {

// The dispatcher, the request headers, the message record and the rendered protocol script all use
// this one key, so a request made here matches the dispatcher it reaches.
constexpr std::string_view kKey = "0123456789abcdefghij";

// One authorization question. It holds strings of its own because authorize() receives views that
// need not outlive the call.
struct Seen {
  std::string command;
  std::string origin;
  std::string window_label;
  std::string webview_label;
};

// Allows everything and remembers what it was asked.
class RecordingAuthority final : public bridge::Authority {
 public:
  // Answers "allowed" for a remote origin whatever the command, so a request that gets no further
  // than this was stopped elsewhere, and an empty `seen` proves the authority was not reached.
  bridge::AccessDecision authorize(std::string_view command, const web::url::Url& origin,
                                   std::string_view window, std::string_view webview) override {
    seen.push_back({std::string(command), std::string(origin.href()), std::string(window),
                    std::string(webview)});
    return {.origin = bridge::OriginKind::kRemote, .allowed = true};
  }
  bool has_app_acl() const override { return false; }
  std::vector<Seen> seen;
};

// A scheme request with fixed contents. The handler takes ownership of it, so the response goes
// into a slot that belongs to the test and can still be read once the request is gone.
class CannedRequest final : public platform::SchemeRequest {
 public:
  CannedRequest(std::string method, std::string path, platform::HeaderList headers,
                std::optional<std::string> label, std::optional<platform::SchemeResponse>& answer)
      : method_(std::move(method)),
        path_(std::move(path)),
        headers_(std::move(headers)),
        label_(std::move(label)),
        answer_(answer) {}

  std::string_view method() const override { return method_; }
  std::string_view path() const override { return path_; }
  const platform::HeaderList& headers() const override { return headers_; }
  const std::optional<std::string>& webview_label() const override { return label_; }
  std::expected<std::vector<std::uint8_t>, std::string> read_body() override {
    // The body is an empty JSON object, matching the application/json content type sent with it.
    return std::vector<std::uint8_t>{'{', '}'};
  }
  void finish(platform::SchemeResponse response) override { answer_ = std::move(response); }

 private:
  std::string method_;
  std::string path_;
  platform::HeaderList headers_;
  std::optional<std::string> label_;
  // A reference to the caller's slot, which has to outlive this request.
  std::optional<platform::SchemeResponse>& answer_;
};

class BridgeHostTest : public ::testing::Test {
 protected:
  // Connects a dispatcher whose one module, `t`, has one command, `ping`. Members are initialized
  // before this body runs, so authority_ already exists when it is handed over.
  BridgeHostTest() {
    bridge::CommandModule::Table commands;
    commands.emplace("ping", [](bridge::Invocation invocation) {
      // Answering with the caller's label lets a test see which web view the bridge took as the
      // sender.
      invocation.resolver.resolve(invocation.caller.webview_label);
    });
    auto modules = std::make_shared<bridge::ModuleList>();
    modules->add(std::make_shared<bridge::CommandModule>("t", std::move(commands)));
    // The authority is shared with the fixture, so that tests can read its record afterwards.
    auto dispatcher = std::make_shared<bridge::Dispatcher>(bridge::Dispatcher::Options{
        .invoke_key = std::string(kKey), .authority = authority_, .modules = modules});
    connect_bridge(host_, dispatcher, std::make_shared<bridge::PendingPayloads>());
  }

  // Sends one request through the handler registered for `scheme`. The command travels in the
  // path, the callback ids and the key in headers. An empty result means that the request was not
  // finished, or that the scheme has no handler.
  std::optional<platform::SchemeResponse> request(std::string_view scheme, std::string method,
                                                  std::string path,
                                                  std::optional<std::string> label) {
    // The request writes to this local through a reference, so the handler has to finish it before
    // returning; `ping` resolves at once.
    std::optional<platform::SchemeResponse> answer;
    const auto* handler = host_.scheme_handler(scheme);
    EXPECT_NE(handler, nullptr) << scheme;
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so a missing handler needs this check before the call.
    if (handler == nullptr) return answer;
    platform::HeaderList headers = {{"Content-Type", "application/json"},
                                    {"Bridge-Callback", "1"},
                                    {"Bridge-Error", "2"},
                                    {"Bridge-Invoke-Key", std::string(kKey)},
                                    {"Origin", "https://front.test"}};
    (*handler)(std::make_unique<CannedRequest>(std::move(method), std::move(path),
                                               std::move(headers), std::move(label), answer));
    return answer;
  }

  static std::string body_text(const platform::SchemeResponse& response) {
    // Throws if the body holds another alternative than text, which fails the test.
    return std::get<std::string>(response.body);
  }

  // Returns the first header whose name matches exactly, including case; nullopt tells a missing
  // header from an empty one.
  static std::optional<std::string> header(const platform::SchemeResponse& response,
                                           std::string_view name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

  testing::FakeHost host_;
  std::shared_ptr<RecordingAuthority> authority_ = std::make_shared<RecordingAuthority>();
};

TEST_F(BridgeHostTest, ContentSchemeAnswers404ForEverything) {
  // The last path names a real command, which shows that the content scheme does not dispatch
  // commands.
  for (const char* path : {"/", "/index.html", "/plugin%3At%7Cping"}) {
    const auto answer = request("bridge", "GET", path, "main");
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(header(*answer, "Content-Type"), "text/plain");
  }
  EXPECT_TRUE(authority_->seen.empty());
}

TEST_F(BridgeHostTest, IpcSchemeAnswersWithTheCallingWebViewAsCaller) {
  // The path is percent-encoded: %3A is ":" and %7C is "|", so it decodes to plugin:t|ping, the
  // command the authority is expected to see.
  const auto answer = request("ipc", "POST", "/plugin%3At%7Cping", "main");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(header(*answer, "Bridge-Response"), "ok");
  EXPECT_EQ(header(*answer, "Content-Type"), "application/json");
  EXPECT_EQ(header(*answer, "Access-Control-Allow-Origin"), "*");
  // The result is JSON, so the label comes back inside quotes.
  EXPECT_EQ(body_text(*answer), "\"main\"");
  ASSERT_EQ(authority_->seen.size(), 1u);
  EXPECT_EQ(authority_->seen[0].command, "plugin:t|ping");
  // The origin is recorded as a parsed URL, which gives it the trailing slash that the header
  // lacks.
  EXPECT_EQ(authority_->seen[0].origin, "https://front.test/");
  EXPECT_EQ(authority_->seen[0].window_label, "main");
  EXPECT_EQ(authority_->seen[0].webview_label, "main");
}

TEST_F(BridgeHostTest, IpcRequestOfAWebViewThatIsGoneIsAnswered500) {
  // No label stands for a web view that has disappeared since it sent the request.
  const auto answer = request("ipc", "POST", "/plugin%3At%7Cping", std::nullopt);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(body_text(*answer), "failed to acquire webview reference");
  // The failure carries this header too; without it a page of another origin could not read the
  // answer.
  EXPECT_EQ(header(*answer, "Access-Control-Allow-Origin"), "*");
}

TEST_F(BridgeHostTest, MessagesAreAuthorizedForTheDocumentUrlTheWebViewLayerGave) {
  const auto* handler = host_.message_handler();
  ASSERT_NE(handler, nullptr);
  // The record cannot name its sender: only the URL beside it counts.
  const std::string record = R"({"cmd":"plugin:t|ping","callback":1,"error":2,"payload":{},)"
                             R"("origin":"https://front.test","__BRIDGE_INVOKE_KEY__":")" +
                             std::string(kKey) + "\"}";
  (*handler)(
      {.webview_label = "main", .document_url = "https://elsewhere.test/page?q", .text = record});
  // A URL that does not parse drops the message before it is read.
  (*handler)({.webview_label = "main", .document_url = "not a url", .text = record});
  // Two messages were sent and one question was asked, so the message with the unusable URL never
  // reached authorization.
  ASSERT_EQ(authority_->seen.size(), 1u);
  EXPECT_EQ(authority_->seen[0].origin, "https://elsewhere.test/page?q");
  EXPECT_EQ(authority_->seen[0].webview_label, "main");
}

// A module without commands, for tests that look at registration and page scripts. By default it
// has no page script.
std::shared_ptr<bridge::Module> module_named(std::string name,
                                             std::optional<std::string> page_script = {}) {
  return std::make_shared<bridge::CommandModule>(std::move(name), bridge::CommandModule::Table{},
                                                 std::move(page_script));
}

// The shell's modules as start-up registers them, with one module added by the embedder.
HostBuilder registered_builder() {
  HostBuilder builder;
  builder.set_invoke_key(std::string(kKey));
  builder.set_bridge_script(render_invoke_protocol(kKey).value());
  // The modules only keep the host to post to it; no test here sends them a command.
  static testing::FakeHost host;
  // The callback is the embedder's turn to register. Its module ends up after the shell's own and
  // before __BRIDGE_CHANNEL__, as the expected name list shows.
  register_modules(builder, compiled_manifest(), host, [](HostBuilder& b, platform::Host&) {
    register_module_or_die(b, module_named("extra"));
  });
  return builder;
}

// Looks for the opening of either kind of placeholder, so it also finds one whose name is not
// known here.
bool holds_placeholder(std::string_view script) {
  return script.find("__TEMPLATE_") != std::string_view::npos ||
         script.find("__RAW_") != std::string_view::npos;
}

TEST(ModuleRegistration, ModulesRegisterInTheirOrderAndFiveHaveAPageScript) {
  const HostBuilder builder = registered_builder();
  std::vector<std::string> names;
  std::vector<std::string> with_script;
  for (const auto& module : builder.modules()) {
    ASSERT_NE(module, nullptr);
    names.emplace_back(module->name());
    if (module->page_script()) with_script.emplace_back(module->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"http", "opener", "dialog", "updater", "path", "event",
                                             "window", "webview", "app", "resources", "image",
                                             "menu", "extra", "__BRIDGE_CHANNEL__"}));
  // Modules without a script are skipped and the rest keep their order. These five take positions
  // 4 to 8 of a web view's script list.
  EXPECT_EQ(with_script, (std::vector<std::string>{"opener", "dialog", "path", "event", "window"}));
}

TEST(ModuleRegistration, ANullModuleIsRefusedAndReservedNamesAreExact) {
  // The reserved names themselves end the process (startup_test checks that).
  HostBuilder builder;
  // Refusal is reported by the return value, and the null module does not count towards the size
  // of 2 expected below.
  EXPECT_FALSE(builder.register_module(nullptr));
  // A difference in case or an added character is enough to make a name acceptable.
  EXPECT_TRUE(builder.register_module(module_named("Core")));
  EXPECT_TRUE(builder.register_module(module_named("bridge2")));
  EXPECT_EQ(builder.modules().size(), 2u);
}

TEST(BootstrapScripts, EachWebViewGetsTheWholeListInOrderWithItsOwnLabels) {
  const HostBuilder builder = registered_builder();
  AppManifest manifest = compiled_manifest();
  const std::vector<std::string_view> api = bridge::global_api_scripts();
  ASSERT_EQ(api.size(), 5u);
  // On failure this records the error and yields an empty list, which the size checks below then
  // reject before any element is read.
  auto scripts_for = [&](std::string_view label) {
    auto list = bootstrap_scripts(
        builder, manifest, {.window_label = label, .webview_label = label, .own = {{"/*own*/"}}});
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> texts;
    for (auto& script : list.value_or(std::vector<platform::UserScript>{})) {
      texts.push_back(std::move(script.source));
    }
    return texts;
  };

  const auto main = scripts_for("main");
  // Four leading scripts, five from modules, five of the global API and one of the web view's own
  // make 15: positions 0 to 3, 4 to 8, 9 to 13, and 14.
  ASSERT_EQ(main.size(), 4u + 5u + api.size() + 1u);
  EXPECT_NE(main[0].find("'isBridge'"), std::string::npos);
  EXPECT_EQ(main[1], builder.bridge_script());
  EXPECT_NE(main[1].find("\"" + std::string(kKey) + "\""), std::string::npos);
  EXPECT_NE(main[2].find(R"(currentWindow: { label: "main" })"), std::string::npos);
  EXPECT_NE(main[3].find("const osName = \"linux\";"), std::string::npos);
  // The module scripts in registration order, each in its own scope.
  const char* marks[] = {"'plugin:opener|open_url'", "'plugin:dialog|message'", R"(sep: "/",)",
                         "'__BRIDGE_EVENT_PLUGIN_INTERNALS__'", "'data-bridge-drag-region'"};
  // The marks follow registration order, so script 4 + i has to contain marks[i]. The function
  // wrapper keeps the names declared by one script out of the others.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(main[4 + i].starts_with("(function () {\n")) << i;
    EXPECT_NE(main[4 + i].find(marks[i]), std::string::npos) << marks[i];
  }
  // Position 6 is the third module script, that of `path`; its delimiter is checked in addition to
  // the separator among the marks.
  EXPECT_NE(main[6].find(R"(delimiter: ":",)"), std::string::npos) << main[6];
  // The global page API, then the web view's own scripts.
  for (std::size_t i = 0; i < api.size(); ++i) EXPECT_EQ(main[9 + i], api[i]) << i;
  EXPECT_EQ(main.back(), "/*own*/");
  for (const auto& script : main) EXPECT_FALSE(holds_placeholder(script)) << script;

  // Another web view differs in its metadata only.
  const auto other = scripts_for("other \"one\"");
  ASSERT_EQ(other.size(), main.size());
  for (std::size_t i = 0; i < main.size(); ++i) {
    // Position 2 holds the labels. The quotes in this label have to arrive escaped, or they would
    // end the string literal in the script early.
    if (i == 2) {
      EXPECT_NE(other[i].find(R"(currentWebview: { label: "other \"one\"" })"), std::string::npos)
          << other[i];
    } else {
      EXPECT_EQ(other[i], main[i]) << i;
    }
  }
}

TEST(BootstrapScripts, TheManifestDecidesOnTheGlobalApiAndTheFrozenPrototype) {
  const HostBuilder builder = registered_builder();
  AppManifest manifest = compiled_manifest();
  // Dropping the API removes five scripts, and no own script is passed, so 4 + 5 = 9 remain and
  // the last is the `window` module's at position 8.
  manifest.global_page_api.reset();
  manifest.security.freeze_prototype = true;
  const auto list =
      bootstrap_scripts(builder, manifest, {.window_label = "main", .webview_label = "main"});
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 9u);
  // Freezing adds no script to the list: the statement goes to the front of the script at position
  // 3, inside its function.
  EXPECT_TRUE((*list)[3].source.starts_with("(function () {\nObject.freeze(Object.prototype)\n"))
      << (*list)[3].source;
  EXPECT_NE((*list)[8].source.find("data-bridge-drag-region"), std::string::npos);
}

TEST(BootstrapScripts, AModuleScriptThatCannotBeRenderedFailsTheWebView) {
  HostBuilder builder = registered_builder();
  // The placeholder has no value to fill it, and one such script makes the whole list fail instead
  // of being left out.
  register_module_or_die(builder, module_named("broken", "__TEMPLATE_nothing__"));
  const auto list = bootstrap_scripts(builder, compiled_manifest(),
                                      {.window_label = "main", .webview_label = "main"});
  ASSERT_FALSE(list);
  // The number counts from one and covers modules that have a script: five come from start-up, so
  // this one is the sixth.
  EXPECT_EQ(list.error(), "module script 6: __TEMPLATE_nothing__: the host has no such value");
}

}  // namespace
}  // namespace vellico::shell
