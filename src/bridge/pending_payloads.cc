/*
 * Holds payloads between a `park` and the matching `take`, which hands each one out at most once.
 * Every method locks `mutex_` for its whole body, so a lookup and the change that follows it are
 * one step to other threads.
 */
#include "bridge/pending_payloads.h"

#include <string>

namespace vellico::bridge {

std::uint32_t PendingPayloads::park(std::string_view webview_label, ParkedPayload payload,
                                    std::string_view document_id) {
  std::lock_guard lock(mutex_);
  auto it = tables_.find(webview_label);
  if (it == tables_.end()) it = tables_.emplace(std::string(webview_label), Table{}).first;
  Table& table = it->second;
  // 2^32 payloads parked at once would exhaust memory long before this loop could spin.
  while (table.payloads.contains(table.next_id)) ++table.next_id;
  // Unsigned wrap is intended: with `next_id` at 4294967295 this returns that id and leaves 0, and
  // if 0 is still parked the next call returns 1.
  const std::uint32_t id = table.next_id++;
  table.payloads.emplace(id, Parked{std::string(document_id), std::move(payload)});
  return id;
}

std::optional<ParkedPayload> PendingPayloads::take(std::string_view webview_label,
                                                   std::uint32_t data_id,
                                                   std::string_view document_id) {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(webview_label);
  if (table == tables_.end()) return std::nullopt;
  auto parked = table->second.payloads.find(data_id);
  // A mismatch leaves the payload parked, so its own document can still take it.
  if (parked == table->second.payloads.end() || parked->second.document_id != document_id) {
    return std::nullopt;
  }
  auto node = table->second.payloads.extract(parked);
  return std::move(node.mapped().payload);
}

void PendingPayloads::keep_document(std::string_view webview_label, std::string_view document_id) {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(webview_label);
  if (table == tables_.end()) return;
  // `next_id` is kept, so the new document's ids continue instead of restarting at 0.
  std::erase_if(table->second.payloads,
                [&](const auto& entry) { return entry.second.document_id != document_id; });
}

void PendingPayloads::discard(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  // The counter goes with the table; a later `park` under this label starts at 0 again.
  if (auto it = tables_.find(webview_label); it != tables_.end()) tables_.erase(it);
}

void PendingPayloads::set_next_id_for_testing(std::string_view webview_label, std::uint32_t next) {
  std::lock_guard lock(mutex_);
  auto it = tables_.find(webview_label);
  if (it == tables_.end()) it = tables_.emplace(std::string(webview_label), Table{}).first;
  it->second.next_id = next;
}

}  // namespace vellico::bridge
