// Large channel payloads parked until the page fetches them with the channel fetch command:
// one table per web view, all behind one lock. Each payload belongs to the document it was sent
// to; no other document can take it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/types.h"

namespace vellico::bridge {

// JSON text stays JSON text, raw bytes stay raw bytes.
using ParkedPayload = std::variant<JsonAnswer, BytesAnswer>;

class PendingPayloads {
 public:
  // Parks `payload` for the document `document_id` of the web view `webview_label`; returns
  // its data id. Ids come from a per-web-view counter that wraps and skips ids still parked.
  std::uint32_t park(std::string_view webview_label, ParkedPayload payload,
                     std::string_view document_id = {});

  // Removes and returns the payload; nullopt when the web view has no table, no such id, or
  // the payload belongs to another document.
  [[nodiscard]] std::optional<ParkedPayload> take(std::string_view webview_label,
                                                  std::uint32_t data_id,
                                                  std::string_view document_id = {});

  // Frees the web view's table (the web view was closed or destroyed).
  void discard(std::string_view webview_label);

  // The web view now shows the document `document_id`: the payloads of every other document
  // are freed.
  void keep_document(std::string_view webview_label, std::string_view document_id);

  void set_next_id_for_testing(std::string_view webview_label, std::uint32_t next);

 private:
  struct Parked {
    std::string document_id;
    ParkedPayload payload;
  };
  struct Table {
    std::map<std::uint32_t, Parked> payloads;
    std::uint32_t next_id = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Table, std::less<>> tables_;
};

}  // namespace vellico::bridge
