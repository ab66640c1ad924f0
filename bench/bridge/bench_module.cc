/*
 * Answers benchmark calls with prebuilt or echoed payloads, so the time measured is mostly the
 * bridge's. The handlers that produce data validate their arguments first, then copy a payload out
 * of one cache shared through captured pointers, which keeps it alive as long as the command
 * table. Each handler path ends by resolving or rejecting the invocation. The grants are a
 * separate step on the access table and must name the same module and commands, or calls would not
 * match them.
 */
#include "bench/bridge/bench_module.h"

#include <map>
#include <mutex>
#include <string>

#include "bench/bridge/payloads.h"
#include "bridge/args.h"
#include "bridge/channel.h"

namespace vellico::bench {
namespace {

using bridge::Invocation;

constexpr std::string_view kModule = "bench";
// No benchmark asks for more; a larger request is refused rather than allocated.
constexpr std::size_t kMaxPayloadBytes = std::size_t{64} << 20;

// Payloads are built once per size; every call copies the cached one, as a command that
// produced its result would hand over a fresh buffer.
class PayloadCache {
 public:
  // The lock covers building a missing payload, so two threads asking for the same new size build
  // it once. The caller copies after the lock is released; the shared pointer and const contents
  // make that sound.
  std::shared_ptr<const std::string> json(std::size_t size) {
    std::lock_guard lock(mutex_);
    auto& slot = json_[size];
    if (!slot) slot = std::make_shared<const std::string>(json_payload(size));
    return slot;
  }
  std::shared_ptr<const bridge::Bytes> raw(std::size_t size) {
    std::lock_guard lock(mutex_);
    auto& slot = raw_[size];
    if (!slot) slot = std::make_shared<const bridge::Bytes>(raw_payload(size));
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::shared_ptr<const std::string>> json_;
  std::map<std::size_t, std::shared_ptr<const bridge::Bytes>> raw_;
};

// A missing or malformed argument passes through as the error from Args. The limit is inclusive:
// 67108864 bytes is accepted, 67108865 is refused.
std::expected<std::size_t, std::string> size_argument(const Invocation& invocation) {
  auto size = bridge::Args(invocation).required<std::size_t>("bytes");
  if (size && *size > kMaxPayloadBytes) return std::unexpected(std::string("payload too large"));
  return size;
}

}  // namespace

std::shared_ptr<bridge::Module> make_bench_module(
    std::shared_ptr<bridge::PendingPayloads> pending) {
  auto cache = std::make_shared<PayloadCache>();
  bridge::CommandModule::Table commands;
  commands.emplace("echo", [](Invocation invocation) {
    if (auto* bytes = std::get_if<bridge::Bytes>(&invocation.body)) {
      return invocation.resolver.resolve_bytes(std::move(*bytes));
    }
    invocation.resolver.resolve(std::get<nlohmann::json>(invocation.body));
  });
  commands.emplace("json", [cache](Invocation invocation) {
    auto size = size_argument(invocation);
    if (!size) return invocation.resolver.reject(size.error());
    invocation.resolver.resolve_json_text(std::string(*cache->json(*size)));
  });
  commands.emplace("raw", [cache](Invocation invocation) {
    auto size = size_argument(invocation);
    if (!size) return invocation.resolver.reject(size.error());
    invocation.resolver.resolve_bytes(bridge::Bytes(*cache->raw(*size)));
  });
  commands.emplace("sink", [](Invocation invocation) {
    const auto* bytes = std::get_if<bridge::Bytes>(&invocation.body);
    if (bytes == nullptr) return invocation.resolver.reject("sink takes a raw body");
    invocation.resolver.resolve(bytes->size());
  });
  commands.emplace("stream", [cache, pending](Invocation invocation) {
    auto channel = bridge::Channel::from_argument(invocation, "channel", pending);
    if (!channel) return invocation.resolver.reject(channel.error());
    auto size = size_argument(invocation);
    if (!size) return invocation.resolver.reject(size.error());
    auto chunk = bridge::Args(invocation).required<std::size_t>("chunk");
    if (!chunk) return invocation.resolver.reject(chunk.error());
    // The zero test must come first, since the remainder by zero is undefined. With bytes 1000 and
    // chunk 300 the remainder is 100, so the call is rejected before anything is sent.
    if (*chunk == 0 || *size % *chunk != 0) {
      return invocation.resolver.reject("bytes must be a multiple of chunk");
    }
    const auto message = cache->raw(*chunk);
    for (std::size_t sent = 0; sent < *size; sent += *chunk) {
      // A failed send ends the stream with a rejection, but chunks sent earlier are not taken
      // back.
      if (auto done = channel->send_bytes(bridge::Bytes(*message)); !done) {
        return invocation.resolver.reject(done.error());
      }
    }
    // The result is the number of messages, not bytes: 1048576 bytes in chunks of 65536 gives 16.
    invocation.resolver.resolve(*size / *chunk);
  });
  return std::make_shared<bridge::CommandModule>(std::string(kModule), std::move(commands));
}

void grant_bench_commands(access::CommandTable& table) {
  for (std::string_view command : {"echo", "json", "raw", "sink", "stream"}) {
    // Keys look like "plugin:bench|echo". Assignment replaces any grant already stored under that
    // key.
    table.allowed[fmt::format("plugin:{}|{}", kModule, command)] = {
        access::CommandGrant{.windows = {"main"}, .origin = access::LocalOrigin{}}};
  }
}

}  // namespace vellico::bench
