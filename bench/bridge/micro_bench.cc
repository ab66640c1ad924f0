// The host side of one bridge request: parse, key compare, authorization against the
// compiled-in table, dispatch to the `app` module and the HTTP answer; and the callback script
// of a large result.
#include <benchmark/benchmark.h>

#include "access/authorization.h"
#include "bridge/callback_script.h"
#include "bridge/ipc_protocol.h"
#include "bridge/message_channel.h"
#include "services/app_module.h"

namespace {

using namespace vellico;

constexpr std::string_view kKey = "0123456789abcdefghij";

class CannedRequest final : public bridge::IpcRequest {
 public:
  std::string_view method() const override { return "POST"; }
  std::string_view path() const override { return "/plugin%3Aapp%7Cversion"; }
  const bridge::Headers& headers() const override { return headers_; }
  std::expected<bridge::Bytes, std::string> read_body() override { return bridge::Bytes{'{', '}'}; }

  bridge::Headers headers_{
      {{"Content-Type", "application/json"},
       {"Bridge-Callback", "3184930119"},
       {"Bridge-Error", "1093840122"},
       {"Bridge-Invoke-Key", std::string(kKey)},
       {"Origin", "https://app.vellico.io"},
       {"Accept", "*/*"},
       {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"}}};
};

class NullPage final : public bridge::PageSink {
 public:
  void evaluate_script(std::string script) override { benchmark::DoNotOptimize(script.data()); }
};

std::unique_ptr<bridge::Dispatcher> make_dispatcher() {
  auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
  auto modules = std::make_shared<bridge::ModuleList>();
  modules->add(services::make_app_module(
      {.name = "Vellico", .version = "0.2.0", .identifier = "com.vellico.desktop"}));
  return std::make_unique<bridge::Dispatcher>(bridge::Dispatcher::Options{
      .invoke_key = std::string(kKey),
      .authority = std::make_shared<access::AccessControl>(
          std::move(*table),
          access::OriginPolicy{.frontend = *web::url::parse("https://app.vellico.io/")}),
      .modules = modules});
}

void BM_IpcRequestSmallCommand(benchmark::State& state) {
  auto dispatcher = make_dispatcher();
  const bridge::Caller caller{.window_label = "main", .webview_label = "main"};
  CannedRequest request;
  for (auto _ : state) {
    handle_ipc_request(*dispatcher, request, &caller, [](bridge::HttpResponse r) {
      benchmark::DoNotOptimize(r.body_view().data());
    });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IpcRequestSmallCommand);

void BM_MessageRecordSmallCommand(benchmark::State& state) {
  auto dispatcher = make_dispatcher();
  auto pending = std::make_shared<bridge::PendingPayloads>();
  const bridge::Caller caller{
      .window_label = "main", .webview_label = "main", .page = std::make_shared<NullPage>()};
  const auto origin = *web::url::parse("https://app.vellico.io/");
  const std::string record =
      R"({"cmd":"plugin:app|version","callback":3184930119,"error":1093840122,"payload":{},)"
      R"("options":{"customProtocolIpcBlocked":true},"__BRIDGE_INVOKE_KEY__":")" +
      std::string(kKey) + "\"}";
  for (auto _ : state) handle_message(*dispatcher, pending, record, origin, caller);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageRecordSmallCommand);

// A 1 MB JSON result: an array of objects with quotes and backslashes to escape.
std::string megabyte_json() {
  std::string json = "[";
  while (json.size() < (1U << 20)) {
    if (json.size() > 1) json += ',';
    json += R"({"path":"C:\\Users\\it's","size":123456,"ok":true})";
  }
  json += ']';
  return json;
}

void BM_CallbackScript1MB(benchmark::State& state) {
  const std::string json = megabyte_json();
  for (auto _ : state) {
    std::string script = bridge::json_callback_script(3184930119U, json);
    benchmark::DoNotOptimize(script.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_CallbackScript1MB);

}  // namespace
