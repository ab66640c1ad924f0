// The message-channel transport: a JSON record posted by the page, answered by evaluating
// scripts in the posting page.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/pending_payloads.h"
#include "bridge/request.h"

namespace vellico::bridge {

// A bridge message record (only its six keys are read; others are ignored).
struct MessageRecord {
  Request request;
  // options.customProtocolIpcBlocked: the page has given up the custom protocol, so answers go
  // by callback script only.
  bool custom_protocol_blocked = false;
};

// Parses `text` as a record posted by the document at `origin`.
[[nodiscard]] std::expected<MessageRecord, std::string> parse_message_record(
    std::string_view text, const web::url::Url& origin);

// The responder of a message-channel request: callback scripts, and the one-shot channel for
// object and array results when `channel_allowed`.
[[nodiscard]] Responder page_responder(std::shared_ptr<PageSink> page,
                                       std::shared_ptr<PendingPayloads> pending,
                                       std::string webview_label, std::string document_id,
                                       std::uint32_t callback, std::uint32_t error,
                                       bool channel_allowed);

// The one-shot channel for a command result: small results inline, large ones parked for the
// channel fetch command.
void send_oneshot(PageSink& page, PendingPayloads& pending, std::string_view webview_label,
                  std::string_view document_id, std::uint32_t callback, ParkedPayload payload);

// Handles one posted message of `caller`'s page from the document at `origin`. A text that is
// not a record is answered with console.error and nothing else.
void handle_message(Dispatcher& dispatcher, const std::shared_ptr<PendingPayloads>& pending,
                    std::string_view text, const web::url::Url& origin, const Caller& caller);

}  // namespace vellico::bridge
