/*
 * Drives the bridge from tests through its two entrances, scheme requests and message-channel
 * texts. The constructor fills the module list and builds a dispatcher over it; send and post then
 * run one input on the fake host's UI thread through on_ui, which opens the window on first use.
 * Answers to send arrive in a callback, while those to post are read back from the scripts that
 * the fake web view evaluated. The window, its script log and the parked payloads last across
 * calls within one test.
 */
#include "tests/unit/bridge/bridge_fixture.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "web/url/percent_encoding.h"

namespace vellico::bridge::test {

FakeIpcRequest ipc_request(std::string_view command, std::string body) {
  FakeIpcRequest request;
  // The name is encoded so that reserved characters in it can't be read as part of the path's
  // structure.
  request.path_ = "/" + web::url::utf8_percent_encode(command, web::url::kComponentSet);
  request.headers_.add("Content-Type", "application/json");
  request.headers_.add("Bridge-Callback", "1");
  request.headers_.add("Bridge-Error", "2");
  request.headers_.add("Bridge-Invoke-Key", std::string(kKey));
  request.headers_.add("Origin", std::string(kLocalOrigin));
  request.body_ = std::move(body);
  return request;
}

std::optional<Response> call(Module& module, std::string command, Body body, Caller caller) {
  std::optional<Response> answer;
  Invocation invocation{
      .command = std::move(command),
      .body = std::move(body),
      .caller = std::move(caller),
      .resolver = Resolver(Responder([&](Response r) { answer = std::move(r); }))};
  if (!module.handle(invocation)) ADD_FAILURE() << "the module does not know the command";
  return answer;
}

BridgeTest::BridgeTest() {
  CommandModule::Table commands;
  commands.emplace("echo", [this](Invocation inv) {
    // Copied before answering, so that a test can inspect the invocation afterwards.
    last_ = inv;
    if (const auto* bytes = std::get_if<Bytes>(&inv.body)) {
      inv.resolver.resolve_bytes(*bytes);
    } else {
      inv.resolver.resolve(std::get<nlohmann::json>(inv.body));
    }
  });
  // Answers the payload's `text` member as JSON text that is already serialized.
  commands.emplace("text", [](Invocation inv) {
    inv.resolver.resolve_json_text(
        std::get<nlohmann::json>(inv.body).at("text").get<std::string>());
  });
  commands.emplace("bytes", [](Invocation inv) {
    Bytes bytes(std::get<nlohmann::json>(inv.body).at("size").get<std::size_t>());
    // Byte i holds i modulo 256, so index 300 holds 44.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    inv.resolver.resolve_bytes(std::move(bytes));
  });
  commands.emplace("fail", [](Invocation inv) { inv.resolver.reject("it failed"); });
  modules_->add(std::make_shared<CommandModule>("test", std::move(commands)));
  modules_->add(make_channel_module(pending_));

  // The callbacks use members of the fixture. dispatcher_ is declared after diagnostics_ and now_,
  // so it is destroyed before them.
  dispatcher_ = std::make_unique<Dispatcher>(Dispatcher::Options{
      .invoke_key = std::string(kKey),
      .authority = authority_,
      .modules = modules_,
      .diagnostics = [this](std::string_view line) { diagnostics_.emplace_back(line); },
      .clock = [this] { return now_; },
  });
}

void BridgeTest::on_ui(const std::function<void()>& action) {
  host_.run([&] {
    if (window_ == nullptr) {
      auto made = host_.create_window({.label = "main"}, {.label = "main"});
      ASSERT_TRUE(made.has_value());
      window_ = host_.windows().front();
    }
    action();
    // Quitting comes after the action, so scripts that the action posted are already queued by
    // then.
    host_.quit(0);
  });
}

// Dereferences window_, so it needs an earlier or enclosing on_ui.
Caller BridgeTest::caller() {
  return Caller{.window_label = "main",
                .webview_label = "main",
                .page = std::make_shared<HostPage>(host_, window_->webview())};
}

std::optional<HttpResponse> BridgeTest::send(IpcRequest& request) {
  std::optional<HttpResponse> response;
  on_ui([&] {
    const Caller who = caller();
    handle_ipc_request(*dispatcher_, request, &who,
                       [&](HttpResponse r) { response = std::move(r); });
  });
  return response;
}

std::vector<std::string> BridgeTest::post(std::string_view text, std::string_view origin) {
  // The web view's log keeps growing, so post remembers its length and returns only what follows.
  // Before the first window there is no log and the count is 0.
  const std::size_t before = window_ ? window_->fake_webview().evaluated().size() : 0;
  on_ui([&] {
    auto url = web::url::parse(origin);
    ASSERT_TRUE(url.has_value());
    handle_message(*dispatcher_, pending_, text, *url, caller());
  });
  const auto& all = window_->fake_webview().evaluated();
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

std::string BridgeTest::record(std::string_view command, std::string_view payload,
                               std::string_view options, std::string_view key) {
  // Doubled braces are literal ones for fmt. Command and key are quoted here, but payload and
  // options are inserted as they stand. Results show up as callback 11, errors as 22.
  return fmt::format(
      R"({{"cmd":{},"callback":11,"error":22,"payload":{},"options":{},"__BRIDGE_INVOKE_KEY__":{}}})",
      nlohmann::json(std::string(command)).dump(), payload, options,
      nlohmann::json(std::string(key)).dump());
}

std::vector<std::string> BridgeTest::scripts() const {
  return window_ ? window_->fake_webview().evaluated() : std::vector<std::string>{};
}

}  // namespace vellico::bridge::test
