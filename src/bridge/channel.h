// Host channels: any number of ordered messages from the host to one page callback. Small
// messages travel inside an evaluated script; large ones are parked and fetched by the page
// with the channel fetch command.
//
//   auto channel = Channel::from_argument(invocation, "onEvent", pending);
//   if (!channel) return invocation.resolver.reject(channel.error());
//   channel->send(nlohmann::json{{"event", "Started"}});
//   // the end marker goes when the last copy of `channel` is dropped
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/module.h"
#include "bridge/pending_payloads.h"
#include "bridge/types.h"

namespace vellico::bridge {

// The text form of a channel argument: this prefix, then the decimal callback id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The callback id of a channel argument in text form: the prefix, then a decimal unsigned
// 32-bit number with one optional leading "+". Anything else gives the invalid-channel message.
[[nodiscard]] std::expected<std::uint32_t, std::string> parse_channel_id(
    const nlohmann::json& value);

// "__CHANNEL__:<id>"
[[nodiscard]] std::string channel_text(std::uint32_t id);

// Hands one payload to the page callback `callback` of the document `document_id` of the web
// view `webview_label`: inline below the direct limits, parked for the channel fetch command
// above them. With `index` the page receives { message, index } (a channel message); without
// it the bare value (the one-shot channel of a command result).
void deliver_to_page(PageSink& page, PendingPayloads& pending, std::string_view webview_label,
                     std::string_view document_id, std::uint32_t callback, ParkedPayload payload,
                     std::optional<std::uint64_t> index);

// A host channel. Copies share one channel: one message counter, and one end marker, sent
// when the last copy is dropped. Sends may come from any thread; each message carries its
// 0-based index, by which the page restores send order.
class Channel {
 public:
  // Delivers message `index`; an error is reported to the sender.
  using SendFn =
      std::function<std::expected<void, std::string>(std::uint64_t index, ParkedPayload payload)>;
  // Runs once, when the last copy is dropped, with the number of messages sent.
  using EndFn = std::function<void(std::uint64_t messages_sent)>;

  Channel(std::uint32_t id, SendFn send, EndFn end = {});

  // The channel to the page callback `id` in `caller`'s web view.
  [[nodiscard]] static Channel to_page(std::uint32_t id, const Caller& caller,
                                       std::shared_ptr<PendingPayloads> pending);

  // The channel that the argument `key` of `invocation` names; the protocol's argument errors
  // (the invalid-channel message among them) otherwise.
  [[nodiscard]] static std::expected<Channel, std::string> from_argument(
      const Invocation& invocation, std::string_view key, std::shared_ptr<PendingPayloads> pending);

  [[nodiscard]] std::uint32_t id() const { return state_->id; }
  // The text form, as the channel serializes itself.
  [[nodiscard]] std::string text() const { return channel_text(state_->id); }

  // Sends `value` serialized as JSON; a value that cannot be serialized (a string that is not
  // UTF-8) is not sent and gives the serializer's message.
  [[nodiscard]] std::expected<void, std::string> send(const nlohmann::json& value) const;
  // Sends JSON text as it stands.
  [[nodiscard]] std::expected<void, std::string> send_json(std::string json) const;
  // Sends raw bytes; the page receives an ArrayBuffer.
  [[nodiscard]] std::expected<void, std::string> send_bytes(Bytes bytes) const;

 private:
  struct State {
    State(std::uint32_t channel_id, SendFn send_fn, EndFn end_fn)
        : id(channel_id), send(std::move(send_fn)), end(std::move(end_fn)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    std::uint32_t id;
    std::atomic<std::uint64_t> counter{0};
    SendFn send;
    EndFn end;
  };

  [[nodiscard]] std::expected<void, std::string> send_payload(ParkedPayload payload) const;

  std::shared_ptr<State> state_;
};

}  // namespace vellico::bridge
