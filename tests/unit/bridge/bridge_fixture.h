// A bridge over the in-memory platform: a dispatcher with a scripted authority, a test module,
// the channel module, and a page sink that evaluates in a fake web view on the UI thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/channel_module.h"
#include "bridge/dispatcher.h"
#include "bridge/ipc_protocol.h"
#include "bridge/message_channel.h"
#include "tests/support/fake_platform.h"
#include "tests/support/recording_page.h"

namespace vellico::bridge {

// Answers as GoogleTest shows them in a failure.
inline void PrintTo(const JsonAnswer& answer, std::ostream* os) {
  *os << "json " << answer.json;
}
inline void PrintTo(const BytesAnswer& answer, std::ostream* os) {
  *os << answer.bytes.size() << " bytes";
}
inline void PrintTo(const ErrorAnswer& answer, std::ostream* os) {
  *os << "error " << answer.json;
}

}  // namespace vellico::bridge

namespace vellico::bridge::test {

using vellico::testing::RecordingPage;

inline constexpr std::string_view kKey = "0123456789abcdefghij";
inline constexpr std::string_view kLocalOrigin = "https://app.test";

// Pages of https://app.test are local; every command is allowed except those in `refused`.
class ScriptedAuthority final : public Authority {
 public:
  AccessDecision authorize(std::string_view command, const web::url::Url& origin, std::string_view,
                           std::string_view) override {
    ++calls;
    const bool local = origin.hostname() == "app.test";
    return {.origin = local ? OriginKind::kLocal : OriginKind::kRemote,
            .allowed = !refused.contains(std::string(command))};
  }
  bool has_app_acl() const override { return false; }

  std::set<std::string> refused;
  int calls = 0;
};

// Evaluates scripts in a fake web view, posted to the fake host's UI thread in call order.
class HostPage final : public PageSink {
 public:
  HostPage(platform::Host& host, platform::WebView& webview) : host_(host), webview_(webview) {}
  void evaluate_script(std::string script) override {
    host_.post(
        [&webview = webview_, script = std::move(script)] { webview.evaluate_script(script); });
  }

 private:
  platform::Host& host_;
  platform::WebView& webview_;
};

// Runs one command of `module` and returns its answer (nothing if it did not answer at once).
std::optional<Response> call(Module& module, std::string command, Body body, Caller caller);

// A scheme request with canned parts. Its body may be read only when `body_readable`.
class FakeIpcRequest final : public IpcRequest {
 public:
  std::string_view method() const override { return method_; }
  std::string_view path() const override { return path_; }
  const Headers& headers() const override { return headers_; }
  std::expected<Bytes, std::string> read_body() override {
    ++body_reads;
    if (!body_readable) ADD_FAILURE() << "the request body was read for " << path_;
    if (body_source) return body_source();
    return Bytes(body_.begin(), body_.end());
  }

  std::string method_ = "POST";
  std::string path_;
  Headers headers_;
  std::string body_;
  bool body_readable = true;
  int body_reads = 0;
  // When set, reads the body instead of body_: a body of a chosen size, a read that throws.
  std::function<std::expected<Bytes, std::string>()> body_source;
};

// A well-formed JSON request for `command` with the right key, from the local origin.
FakeIpcRequest ipc_request(std::string_view command, std::string body = "{}");

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest();

  // Runs `action` on the UI thread with the "main" window open, then lets every script posted
  // meanwhile run before returning.
  void on_ui(const std::function<void()>& action);

  // Runs one scheme request through the bridge; the response, if one was given.
  std::optional<HttpResponse> send(IpcRequest& request);
  // Posts one message-channel text from the local origin; returns the scripts it produced.
  std::vector<std::string> post(std::string_view text, std::string_view origin = kLocalOrigin);
  // A record for `command` with `payload` (JSON text), the right key and the given options.
  static std::string record(std::string_view command, std::string_view payload,
                            std::string_view options = "null", std::string_view key = kKey);

  Caller caller();
  std::vector<std::string> scripts() const;

  vellico::testing::FakeHost host_;
  vellico::testing::FakeWindow* window_ = nullptr;
  std::shared_ptr<ScriptedAuthority> authority_ = std::make_shared<ScriptedAuthority>();
  std::shared_ptr<PendingPayloads> pending_ = std::make_shared<PendingPayloads>();
  std::shared_ptr<ModuleList> modules_ = std::make_shared<ModuleList>();
  std::vector<std::string> diagnostics_;
  // The dispatcher's clock, for the rate of its diagnostic lines; moved only by hand.
  std::chrono::steady_clock::time_point now_{};
  std::unique_ptr<Dispatcher> dispatcher_;
  // What the test module's handlers received last.
  std::optional<Invocation> last_;
};

}  // namespace vellico::bridge::test
