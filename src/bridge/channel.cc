#include "bridge/channel.h"

#include <fmt/format.h>

#include "bridge/args.h"
#include "bridge/callback_script.h"
#include "bridge/ipc_protocol.h"
#include "web/json/reader.h"

namespace vellico::bridge {
namespace {

std::string invalid_channel(std::string_view value) {
  return fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", value,
                     kChannelPrefix);
}

// The page-side data of one delivery: the bare value, or the channel message object.
std::string data_expression(std::string_view value, std::optional<std::uint64_t> index) {
  if (!index) return std::string(value);
  // Quoted keys keep the record JSON when the message is: the page's engine then reads the
  // answer as data (see document_callbacks_script).
  return fmt::format(R"({{"message":{},"index":{}}})", value, *index);
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_channel_id(const nlohmann::json& value) {
  if (!value.is_string()) {
    return std::unexpected(invalid_channel(web::json::describe_for_error(value)));
  }
  const auto& text = value.get_ref<const std::string&>();
  if (text.starts_with(kChannelPrefix)) {
    if (auto id = parse_u32(std::string_view(text).substr(kChannelPrefix.size()))) return *id;
  }
  return std::unexpected(invalid_channel(text));
}

std::string channel_text(std::uint32_t id) {
  return fmt::format("{}{}", kChannelPrefix, id);
}

void deliver_to_page(PageSink& page, PendingPayloads& pending, std::string_view webview_label,
                     std::string_view document_id, std::uint32_t callback, ParkedPayload payload,
                     std::optional<std::uint64_t> index) {
  // Channel deliveries never use the JSON.parse embedding of command results: the direct
  // limits keep the inline text small.
  if (auto* json = std::get_if<JsonAnswer>(&payload);
      json && json->json.size() < kDirectJsonLimit) {
    page.run_callback(callback, data_expression(json->json, index));
    return;
  }
  if (auto* raw = std::get_if<BytesAnswer>(&payload); raw && raw->bytes.size() < kDirectRawLimit) {
    const std::string buffer =
        fmt::format("new Uint8Array({}).buffer", bytes_as_json_array(raw->bytes));
    page.run_callback(callback, data_expression(buffer, index));
    return;
  }
  const std::uint32_t data_id = pending.park(webview_label, std::move(payload), document_id);
  page.evaluate_script(fetch_parked_script(callback, data_id, index));
}

Channel::Channel(std::uint32_t id, SendFn send, EndFn end)
    : state_(std::make_shared<State>(id, std::move(send), std::move(end))) {}

Channel::State::~State() {
  // Every copy is gone, so no send can still be running: the count is final.
  if (end) end(counter.load(std::memory_order_acquire));
}

Channel Channel::to_page(std::uint32_t id, const Caller& caller,
                         std::shared_ptr<PendingPayloads> pending) {
  auto page = caller.page;
  auto send = [page, pending = std::move(pending), label = caller.webview_label,
               document = caller.document_id,
               id](std::uint64_t index, ParkedPayload payload) -> std::expected<void, std::string> {
    deliver_to_page(*page, *pending, label, document, id, std::move(payload), index);
    return {};
  };
  auto end = [page, id](std::uint64_t sent) {
    page->run_callback(id, fmt::format(R"({{"end":true,"index":{}}})", sent));
  };
  return Channel(id, std::move(send), std::move(end));
}

std::expected<Channel, std::string> Channel::from_argument(
    const Invocation& invocation, std::string_view key, std::shared_ptr<PendingPayloads> pending) {
  auto id = Args(invocation).required_with(key, parse_channel_id);
  if (!id) return std::unexpected(std::move(id.error()));
  return to_page(*id, invocation.caller, std::move(pending));
}

std::expected<void, std::string> Channel::send(const nlohmann::json& value) const {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return send_payload(JsonAnswer{std::move(text)});
}

std::expected<void, std::string> Channel::send_json(std::string json) const {
  return send_payload(JsonAnswer{std::move(json)});
}

std::expected<void, std::string> Channel::send_bytes(Bytes bytes) const {
  return send_payload(BytesAnswer{std::move(bytes)});
}

std::expected<void, std::string> Channel::send_payload(ParkedPayload payload) const {
  // The index is taken and the script queued by the same thread, and the UI thread runs
  // queued scripts in order: messages sent from one thread reach the page in send order.
  const std::uint64_t index = state_->counter.fetch_add(1, std::memory_order_acq_rel);
  return state_->send(index, std::move(payload));
}

}  // namespace vellico::bridge
