// Large channel payloads parked until the page fetches them with the channel fetch command:
// one table per web view, all behind one lock.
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
  // Parks `payload` for the web view `webview_label`; returns its data id. Ids come from a
  // per-web-view counter that wraps and skips ids still parked.
  std::uint32_t park(std::string_view webview_label, ParkedPayload payload);

  // Removes and returns the payload; nullopt when the web view has no table or no such id.
  [[nodiscard]] std::optional<ParkedPayload> take(std::string_view webview_label,
                                                  std::uint32_t data_id);

  // Frees the web view's table (the web view was closed or destroyed).
  void discard(std::string_view webview_label);

  void set_next_id_for_testing(std::string_view webview_label, std::uint32_t next);

 private:
  struct Table {
    std::map<std::uint32_t, ParkedPayload> payloads;
    std::uint32_t next_id = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Table, std::less<>> tables_;
};

}  // namespace vellico::bridge
