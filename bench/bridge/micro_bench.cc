// The host's hot paths of the bridge, one at a time and end to end: request parsing on both
// transports, authorization under its lock (alone and with a second thread contending), the
// callback scripts of large results, and parking and fetching channel payloads.
#include <benchmark/benchmark.h>

#include "access/authorization.h"
#include "bench/bridge/bench_module.h"
#include "bench/bridge/payloads.h"
#include "bridge/callback_script.h"
#include "bridge/ipc_protocol.h"
#include "bridge/message_channel.h"
#include "bridge/pending_payloads.h"

namespace {

using namespace vellico;

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kFrontend = "https://app.vellico.io/";
constexpr std::size_t kMB = std::size_t{1} << 20;

// The headers WebKit hands over for an `invoke` on the custom protocol.
bridge::Headers request_headers() {
  return bridge::Headers{{{"Content-Type", "application/json"},
                          {"Bridge-Callback", "3184930119"},
                          {"Bridge-Error", "1093840122"},
                          {"Bridge-Invoke-Key", std::string(kKey)},
                          {"Origin", "https://app.vellico.io"},
                          {"Accept", "*/*"},
                          {"Referer", "https://app.vellico.io/"},
                          {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"}}};
}

const std::string kSmallJson = R"({"name":"benchmark","n":42,"list":[1,2,3],"ok":true})";

class CannedRequest final : public bridge::IpcRequest {
 public:
  explicit CannedRequest(std::string path) : path_(std::move(path)) {}
  std::string_view method() const override { return "POST"; }
  std::string_view path() const override { return path_; }
  const bridge::Headers& headers() const override { return headers_; }
  std::expected<bridge::Bytes, std::string> read_body() override {
    return bridge::Bytes(kSmallJson.begin(), kSmallJson.end());
  }

 private:
  std::string path_;
  bridge::Headers headers_ = request_headers();
};

class NullPage final : public bridge::PageSink {
 public:
  void evaluate_script(std::string script) override { benchmark::DoNotOptimize(script.data()); }
};

std::shared_ptr<access::AccessControl> make_authority() {
  auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
  bench::grant_bench_commands(*table);
  return std::make_shared<access::AccessControl>(
      std::move(*table), access::OriginPolicy{.frontend = *web::url::parse(kFrontend)});
}

std::unique_ptr<bridge::Dispatcher> make_dispatcher() {
  auto modules = std::make_shared<bridge::ModuleList>();
  modules->add(bench::make_bench_module(std::make_shared<bridge::PendingPayloads>()));
  return std::make_unique<bridge::Dispatcher>(bridge::Dispatcher::Options{
      .invoke_key = std::string(kKey), .authority = make_authority(), .modules = modules});
}

void BM_ParseIpcHead(benchmark::State& state) {
  const bridge::Headers headers = request_headers();
  for (auto _ : state) {
    auto parsed = bridge::parse_ipc_head("/plugin%3Abench%7Cecho", headers);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseIpcHead);

void BM_ParseMessageRecord(benchmark::State& state) {
  const auto origin = *web::url::parse(kFrontend);
  const std::string record =
      R"({"cmd":"plugin:bench|echo","callback":3184930119,"error":1093840122,"payload":)" +
      kSmallJson + R"(,"options":{"customProtocolIpcBlocked":true},"__BRIDGE_INVOKE_KEY__":")" +
      std::string(kKey) + "\"}";
  for (auto _ : state) {
    auto parsed = bridge::parse_message_record(record, origin);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseMessageRecord);

// One authority shared by every thread of a run, so the threads contend for its lock.
std::shared_ptr<access::AccessControl>& shared_authority() {
  static auto authority = make_authority();
  return authority;
}

// Local origin (the frontend) and remote origin (a URL pattern match), on 1 and 2 threads.
void BM_Authorize(benchmark::State& state) {
  const bool remote = state.range(0) == 1;
  const auto origin = *web::url::parse(remote ? "https://app.example.test/page" : kFrontend);
  auto& authority = *shared_authority();
  for (auto _ : state) {
    auto decision = authority.authorize("plugin:app|version", origin, "main", "main");
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_Authorize)->Arg(0)->Arg(1)->Threads(1)->Threads(2);

// The whole host side of a small call: parse, key, authorization, module, HTTP answer.
void BM_IpcRequestSmallCommand(benchmark::State& state) {
  auto dispatcher = make_dispatcher();
  const bridge::Caller caller{.window_label = "main", .webview_label = "main"};
  CannedRequest request("/plugin%3Abench%7Cecho");
  for (auto _ : state) {
    handle_ipc_request(*dispatcher, request, &caller, [](bridge::HttpResponse r) {
      benchmark::DoNotOptimize(r.body_view().data());
    });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IpcRequestSmallCommand);

// The same over the message channel, answered by a callback script.
void BM_MessageRecordSmallCommand(benchmark::State& state) {
  auto dispatcher = make_dispatcher();
  auto pending = std::make_shared<bridge::PendingPayloads>();
  const bridge::Caller caller{
      .window_label = "main", .webview_label = "main", .page = std::make_shared<NullPage>()};
  const auto origin = *web::url::parse(kFrontend);
  const std::string record =
      R"({"cmd":"plugin:bench|echo","callback":3184930119,"error":1093840122,"payload":)" +
      kSmallJson + R"(,"options":{"customProtocolIpcBlocked":true},"__BRIDGE_INVOKE_KEY__":")" +
      std::string(kKey) + "\"}";
  for (auto _ : state) handle_message(*dispatcher, pending, record, origin, caller);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageRecordSmallCommand);

// The message channel's answer data for a large JSON result: the JSON.parse embedding.
void BM_CallbackDataExpression(benchmark::State& state) {
  const std::string json = bench::json_payload(static_cast<std::size_t>(state.range(0)) * kMB);
  for (auto _ : state) {
    std::string data = bridge::callback_data_expression(json);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_CallbackDataExpression)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The message channel's answer data for raw bytes: a JSON array of numbers.
void BM_BytesAsJsonArray(benchmark::State& state) {
  const bridge::Bytes bytes = bench::raw_payload(static_cast<std::size_t>(state.range(0)) * kMB);
  for (auto _ : state) {
    std::string data = bridge::bytes_as_json_array(bytes);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BytesAsJsonArray)->Arg(1)->Unit(benchmark::kMillisecond);

// Parking a 64 KB channel message and fetching it back, on 1 and 2 threads: the payload moves
// in and out; only the map operation holds the lock.
void BM_ChannelParkAndFetch(benchmark::State& state) {
  static bridge::PendingPayloads pending;
  const std::string label = "main" + std::to_string(state.thread_index());
  bridge::Bytes message = bench::raw_payload(64 * 1024);
  for (auto _ : state) {
    const std::uint32_t id = pending.park(label, bridge::BytesAnswer{std::move(message)});
    auto payload = pending.take(label, id);
    message = std::move(std::get<bridge::BytesAnswer>(*payload).bytes);
  }
  benchmark::DoNotOptimize(message.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelParkAndFetch)->Threads(1)->Threads(2);

}  // namespace
