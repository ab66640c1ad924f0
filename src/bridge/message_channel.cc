/*
 * Handles bridge calls that arrive as a JSON text message, and answers them by running callbacks
 * in the page. handle_message parses the text into a request, works out which document sent it,
 * builds a responder for that document and dispatches. When the answer comes, the responder either
 * evaluates it directly as a callback argument or hands it to send_oneshot, depending on its type
 * and on whether the channel is allowed for this call. The responder owns what it needs, so it
 * does not depend on the message or the caller staying alive.
 */
#include "bridge/message_channel.h"

#include <fmt/format.h>

#include <limits>

#include "bridge/callback_script.h"
#include "bridge/channel.h"
#include "web/json/reader.h"

namespace vellico::bridge {
namespace {

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

// A value of the wrong type and one out of range share the last error: -1, 1.5, "7" and 4294967296
// all fall through to it, while 4294967295 is accepted.
std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& record,
                                                   std::string_view name) {
  auto it = record.find(name);
  if (it == record.end()) return std::unexpected(missing_field(name));
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(value);
  }
  return std::unexpected(fmt::format("invalid value for field `{}`: {}, expected u32", name,
                                     web::json::describe_for_error(*it)));
}

std::expected<std::string, std::string> read_string(const nlohmann::json& record,
                                                    std::string_view name) {
  auto it = record.find(name);
  if (it == record.end()) return std::unexpected(missing_field(name));
  if (!it->is_string()) {
    return std::unexpected(fmt::format("invalid type for field `{}`: expected a string", name));
  }
  return it->get<std::string>();
}

// options: absent or null, or an object with optional `headers` (strings) and
// `customProtocolIpcBlocked` (boolean).
std::expected<void, std::string> read_options(const nlohmann::json& record, Headers& headers,
                                              bool& blocked) {
  // Null counts as absent here and for both inner fields, leaving the caller's defaults in place.
  // Unknown option names are ignored.
  auto it = record.find("options");
  if (it == record.end() || it->is_null()) return {};
  if (!it->is_object()) {
    return std::unexpected(std::string("invalid type for field `options`: expected an object"));
  }
  if (auto h = it->find("headers"); h != it->end() && !h->is_null()) {
    if (!h->is_object()) {
      return std::unexpected(std::string("invalid type for field `headers`: expected a map"));
    }
    for (const auto& [name, value] : h->items()) {
      if (!value.is_string()) {
        return std::unexpected(
            fmt::format("invalid type for header `{}`: expected a string", name));
      }
      // Headers are added as they are read, so a later failure leaves `headers` partly filled. The
      // caller must discard it on error, as parse_message_record does.
      headers.add(name, value.get<std::string>());
    }
  }
  if (auto b = it->find("customProtocolIpcBlocked"); b != it->end() && !b->is_null()) {
    if (!b->is_boolean()) {
      return std::unexpected(
          std::string("invalid type for field `customProtocolIpcBlocked`: expected a boolean"));
    }
    blocked = b->get<bool>();
  }
  return {};
}

// Chooses the callback and the route for one answer. Errors go to the `error` callback and are
// evaluated directly, whatever `channel_allowed` says; results go to `callback`.
void evaluate_answer(PageSink& page, PendingPayloads& pending, std::string_view webview_label,
                     std::string_view document_id, std::uint32_t callback, std::uint32_t error,
                     bool channel_allowed, Response answer) {
  if (auto* failed = std::get_if<ErrorAnswer>(&answer)) {
    page.run_callback(error, callback_data_expression(failed->json));
    return;
  }
  if (auto* json = std::get_if<JsonAnswer>(&answer)) {
    // Only the first character is examined: `{"a":1}` and `[1]` may take the channel, while `42`,
    // `"text"`, an empty string or text with leading whitespace is evaluated directly.
    const bool object_or_array =
        !json->json.empty() && (json->json.front() == '{' || json->json.front() == '[');
    if (channel_allowed && object_or_array) {
      send_oneshot(page, pending, webview_label, document_id, callback, std::move(*json));
    } else {
      page.run_callback(callback, callback_data_expression(json->json));
    }
    return;
  }
  // The two checks above have returned for the other alternatives, so bytes are what is left here.
  // Unlike JSON, they take the channel whatever their content, even when empty.
  auto& bytes = std::get<BytesAnswer>(answer);
  if (channel_allowed) {
    send_oneshot(page, pending, webview_label, document_id, callback, std::move(bytes));
  } else {
    page.run_callback(callback, bytes_as_json_array(bytes.bytes));
  }
}

}  // namespace

// Fields are checked in the order cmd, callback, error, options, key, and the first bad one
// supplies the message. The request's origin comes from the argument; an `origin` field in the
// text is not read, so a page cannot choose it that way.
std::expected<MessageRecord, std::string> parse_message_record(std::string_view text,
                                                               const web::url::Url& origin) {
  auto parsed = web::json::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  nlohmann::json& record = *parsed;
  if (!record.is_object()) {
    return std::unexpected(std::string("invalid type: expected a bridge message record object"));
  }
  auto cmd = read_string(record, "cmd");
  if (!cmd) return std::unexpected(std::move(cmd.error()));
  auto callback = read_u32(record, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  auto error = read_u32(record, "error");
  if (!error) return std::unexpected(std::move(error.error()));

  Headers headers;
  bool blocked = false;
  if (auto options = read_options(record, headers, blocked); !options) {
    return std::unexpected(std::move(options.error()));
  }
  auto key = read_string(record, "__BRIDGE_INVOKE_KEY__");
  if (!key) return std::unexpected(std::move(key.error()));

  // A record without a payload carries null, as an absent argument object would.
  nlohmann::json payload = nullptr;
  // Moved rather than copied, as a payload can be large. The record is not read again after this.
  if (auto it = record.find("payload"); it != record.end()) payload = std::move(*it);

  return MessageRecord{
      .request =
          Request{
              .head =
                  RequestHead{
                      .command = std::move(*cmd),
                      .callback = *callback,
                      .error = *error,
                      .origin = origin,
                      .headers = std::move(headers),
                      .invoke_key = std::move(*key),
                  },
              .body = std::move(payload),
          },
      .custom_protocol_blocked = blocked,
  };
}

void send_oneshot(PageSink& page, PendingPayloads& pending, std::string_view webview_label,
                  std::string_view document_id, std::uint32_t callback, ParkedPayload payload) {
  deliver_to_page(page, pending, webview_label, document_id, callback, std::move(payload),
                  std::nullopt);
}

Responder page_responder(std::shared_ptr<PageSink> page, std::shared_ptr<PendingPayloads> pending,
                         std::string webview_label, std::string document_id, std::uint32_t callback,
                         std::uint32_t error, bool channel_allowed) {
  // The answer may come after handle_message has returned, so the lambda holds its own strings and
  // shares ownership of the page and the pending payloads. Capturing views of the label or
  // document id instead could leave them dangling.
  return Responder([page = std::move(page), pending = std::move(pending),
                    label = std::move(webview_label), document = std::move(document_id), callback,
                    error, channel_allowed](Response answer) {
    evaluate_answer(*page, *pending, label, document, callback, error, channel_allowed,
                    std::move(answer));
  });
}

void handle_message(Dispatcher& dispatcher, const std::shared_ptr<PendingPayloads>& pending,
                    std::string_view text, const web::url::Url& origin, const Caller& caller) {
  auto record = parse_message_record(text, origin);
  // Without a parsed record there are no callback ids to answer to, so the failure is only written
  // to the page's console. `caller.page` must be set, since it is dereferenced here.
  if (!record) {
    caller.page->evaluate_script(
        fmt::format("console.error({})", error_message(record.error()).json));
    return;
  }
  const auto& head = record->request.head;
  const Caller sender = with_document(caller, head.headers);
  // The answer to the channel fetch command itself is evaluated directly and so never goes back
  // through send_oneshot. The same holds for a page that reports the custom protocol as blocked.
  const bool channel_allowed =
      head.command != kChannelFetchCommand && !record->custom_protocol_blocked;
  Responder responder =
      page_responder(sender.page, pending, sender.webview_label, sender.document_id, head.callback,
                     head.error, channel_allowed);
  // `head` refers into the request moved here, so everything taken from it, including the callback
  // ids in the responder, has to be read before this call.
  dispatcher.dispatch(std::move(record->request), sender, std::move(responder));
}

}  // namespace vellico::bridge
