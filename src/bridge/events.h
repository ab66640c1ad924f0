// Events: named publish and subscribe messages between the page and the host. The page
// listens through the event module; the record below remembers which web view listens to
// what, and an emit evaluates one delivery script per web view that has matching listeners.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/types.h"

namespace vellico::bridge {

using EventId = std::uint32_t;

// The argument error's reason for a name that breaks the rule.
inline constexpr std::string_view kInvalidEventNameMessage =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Unicode letters and digits (any character that counts as alphabetic or numeric) and `-`,
// `/`, `:`, `_`. The empty name passes. The rule also keeps a name safe between single quotes
// in a script.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// The name in `value` if it is a string that keeps the rule.
[[nodiscard]] std::expected<std::string, std::string> parse_event_name(const nlohmann::json& value);

enum class TargetKind { kAny, kAnyLabel, kApp, kWindow, kWebview, kWebviewWindow };

// Who an event is for (emit) or from whom a listener wants events (listen).
struct EventTarget {
  TargetKind kind = TargetKind::kAny;
  // Empty for kAny and kApp.
  std::string label;

  bool operator==(const EventTarget&) const = default;
};

// {"kind": "...", "label": "..."}; `label` only for the kinds that have one.
[[nodiscard]] std::expected<EventTarget, std::string> parse_event_target(
    const nlohmann::json& value);
[[nodiscard]] nlohmann::json event_target_json(const EventTarget& target);

// Whether a listener registered with `listener` receives an emit to `emitted`.
[[nodiscard]] bool target_matches(const EventTarget& emitted, const EventTarget& listener);

// The scripts evaluated in the page.
[[nodiscard]] std::string listen_script(std::string_view event, EventId id,
                                        const EventTarget& target, std::uint32_t handler);
[[nodiscard]] std::string delivery_script(std::string_view event, std::string_view payload_json,
                                          const std::vector<EventId>& ids);

class Events {
 public:
  // Registers a page listener of `caller`'s web view: evaluates the listen script there, then
  // records (target, id). Returns the id, the next value of the application-wide counter.
  EventId listen(const Caller& caller, std::string_view event, const EventTarget& target,
                 std::uint32_t handler);

  // Removes every listener with `id` of `event`, in every web view. Sends no script: the page
  // has already dropped its side.
  void unlisten(std::string_view event, EventId id);

  // The emit functions return how many page listeners the event was delivered to.

  // Delivers `event` with `payload` to every listener of it.
  [[nodiscard]] std::expected<std::size_t, std::string> emit(std::string_view event,
                                                             const nlohmann::json& payload);
  // Delivers to the listeners whose target matches `target`.
  [[nodiscard]] std::expected<std::size_t, std::string> emit_to(const EventTarget& target,
                                                                std::string_view event,
                                                                const nlohmann::json& payload);
  // An event of a window: listeners of kind Any, and Window or WebviewWindow with its label.
  [[nodiscard]] std::expected<std::size_t, std::string> emit_to_window(
      std::string_view window_label, std::string_view event, const nlohmann::json& payload);
  // An event of a web view: listeners of kind Any, and Webview or WebviewWindow with its
  // label.
  [[nodiscard]] std::expected<std::size_t, std::string> emit_to_webview(
      std::string_view webview_label, std::string_view event, const nlohmann::json& payload);

  // Whether a page listener would receive emit_to_window(window_label, event, ...).
  [[nodiscard]] bool has_window_listener(std::string_view window_label,
                                         std::string_view event) const;

  // The web view is gone: its listeners are forgotten.
  void forget_webview(std::string_view webview_label);

  // The web view now shows the document `document_id`: the listeners of every other document
  // are forgotten, since their documents can no longer hear anything.
  void keep_document(std::string_view webview_label, std::string_view document_id);

  void set_next_id_for_testing(EventId next) { next_id_.store(next); }

 private:
  using Filter = std::function<bool(const EventTarget& listener)>;

  struct Listener {
    EventTarget target;
    EventId id;
    // The document that listens, and where its delivery scripts go.
    std::string document_id;
    std::shared_ptr<PageSink> page;
  };
  struct WebViewListeners {
    std::map<std::string, std::vector<Listener>, std::less<>> by_event;
  };

  [[nodiscard]] std::expected<std::size_t, std::string> emit_filtered(std::string_view event,
                                                                      const nlohmann::json& payload,
                                                                      const Filter& filter);

  std::atomic<EventId> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::string, WebViewListeners, std::less<>> webviews_;
};

// Events the host emits for its windows.
namespace builtin_event {
inline constexpr std::string_view kResize = "bridge://resize";
inline constexpr std::string_view kMove = "bridge://move";
inline constexpr std::string_view kCloseRequested = "bridge://close-requested";
inline constexpr std::string_view kDestroyed = "bridge://destroyed";
inline constexpr std::string_view kFocus = "bridge://focus";
inline constexpr std::string_view kBlur = "bridge://blur";
inline constexpr std::string_view kScaleChange = "bridge://scale-change";
inline constexpr std::string_view kThemeChanged = "bridge://theme-changed";
inline constexpr std::string_view kWindowCreated = "bridge://window-created";
inline constexpr std::string_view kWebviewCreated = "bridge://webview-created";
}  // namespace builtin_event

}  // namespace vellico::bridge
