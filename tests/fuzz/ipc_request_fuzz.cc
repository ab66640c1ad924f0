// The ipc scheme request end to end: head parse, key compare, gate, body parse, dispatch and
// the HTTP answer. Input: the path on the first line, then "Name: value" header lines up to an
// empty line, then the body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/ipc_protocol.h"
#include "bridge_fuzz_support.h"

namespace {

using namespace vellico::bridge;

class CannedRequest final : public IpcRequest {
 public:
  std::string_view method() const override { return "POST"; }
  std::string_view path() const override { return path_; }
  const Headers& headers() const override { return headers_; }
  std::expected<Bytes, std::string> read_body() override {
    if (++reads > 1) std::abort();  // the body is read at most once
    return Bytes(body_.begin(), body_.end());
  }

  std::string path_;
  Headers headers_;
  std::string_view body_;
  int reads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Harness harness;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CannedRequest request;
  auto line = [&]() {
    const auto end = input.find('\n');
    std::string_view out = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return out;
  };
  request.path_ = line();
  while (!input.empty()) {
    std::string_view header = line();
    if (header.empty()) break;
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = header.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers_.add(std::string(header.substr(0, colon)), std::string(value));
  }
  request.body_ = input;

  const Caller caller = harness.caller();
  int answers = 0;
  handle_ipc_request(*harness.dispatcher, request, &caller, [&](HttpResponse response) {
    ++answers;
    if (response.status != 200 && response.status != 500) std::abort();
    (void)response.body_view();
  });
  if (answers > 1) std::abort();
  // A payload parked by nothing here can never be found.
  harness.pending->discard("main");
  return 0;
}
