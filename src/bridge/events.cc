/*
 * Keeps the host's record of which page listens to which event, and delivers events by evaluating
 * scripts in those pages. listen() queues a script that registers the handler in the page, then
 * stores a record under the web view's label and the event name. The emit functions differ only in
 * the filter they give emit_filtered(), which picks the matching records and queues one script per
 * listening document. `mutex_` guards the records, while ids come from an atomic counter. Names go
 * into scripts unescaped, so callers of listen() must pass one that is_valid_event_name() accepts.
 */
#include "bridge/events.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/page_scripts.h"
#include "web/json/reader.h"

namespace vellico::bridge {
namespace {

struct KindName {
  TargetKind kind;
  std::string_view name;
  bool has_label;
};

// Serves both directions: parse_event_target() searches by name, event_target_json() by kind. A
// new kind needs a row here and its name in the parser's error text.
constexpr std::array<KindName, 6> kKinds = {{
    {TargetKind::kAny, "Any", false},
    {TargetKind::kAnyLabel, "AnyLabel", true},
    {TargetKind::kApp, "App", false},
    {TargetKind::kWindow, "Window", true},
    {TargetKind::kWebview, "Webview", true},
    {TargetKind::kWebviewWindow, "WebviewWindow", true},
}};

const KindName& kind_entry(TargetKind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind) return entry;
  }
  return kKinds[0];
}

// Alphabetic is the Unicode derived property (letters, letter numbers and the marks that
// spell letters in many scripts); numeric is every number category (Nd, Nl, No). This is
// wider than u_isalnum, which stops at letters and decimal digits.
bool is_alphanumeric(UChar32 c) {
  return u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

// Refuses a kind that is not in `kinds`, so callers that accept kAny listeners test for that kind
// themselves.
bool labelled_as(const EventTarget& target, std::string_view label,
                 std::initializer_list<TargetKind> kinds) {
  if (target.label != label) return false;
  for (TargetKind kind : kinds) {
    if (target.kind == kind) return true;
  }
  return false;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  // The ICU macro is given a signed 32-bit length. A size of 4294967301 would be cut to 5 and only
  // the first five bytes checked, so a size that does not survive the cast is refused.
  if (std::cmp_not_equal(length, name.size())) return false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves `i` past the whole sequence, hence the loop header without an increment, and makes `c`
    // negative for ill-formed input.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_alphanumeric(c)) return false;
  }
  return true;
}

std::expected<std::string, std::string> parse_event_name(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(std::string("invalid type: expected a string"));
  const auto& name = value.get_ref<const std::string&>();
  if (!is_valid_event_name(name)) return std::unexpected(std::string(kInvalidEventNameMessage));
  return name;
}

std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(std::string("invalid type: expected an event target object"));
  }
  auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  const KindName* entry = nullptr;
  if (kind->is_string()) {
    for (const auto& candidate : kKinds) {
      if (candidate.name == kind->get_ref<const std::string&>()) entry = &candidate;
    }
  }
  // Reached with null both for a `kind` that is not a string and for an unknown name; the
  // comparison is exact, so "window" is refused.
  if (entry == nullptr) {
    return std::unexpected(fmt::format(
        "unknown variant {}, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
        "`WebviewWindow`",
        web::json::describe_for_error(*kind)));
  }
  EventTarget target{.kind = entry->kind, .label = {}};
  // For Any and App a `label` in the input is ignored and the stored one stays empty.
  if (entry->has_label) {
    auto label = value.find("label");
    if (label == value.end()) return std::unexpected(std::string("missing field `label`"));
    if (!label->is_string()) {
      return std::unexpected(std::string("invalid type: expected a string for `label`"));
    }
    target.label = label->get<std::string>();
  }
  return target;
}

nlohmann::json event_target_json(const EventTarget& target) {
  const KindName& entry = kind_entry(target.kind);
  nlohmann::json out{{"kind", entry.name}};
  if (entry.has_label) out["label"] = target.label;
  return out;
}

// An emit to Window "main" reaches Window and AnyLabel listeners labelled "main" and listeners of
// kind Any, but not a WebviewWindow listener "main". An emit to AnyLabel "main" reaches all four
// labelled kinds.
bool target_matches(const EventTarget& emitted, const EventTarget& listener) {
  if (emitted.kind == TargetKind::kAny || listener.kind == TargetKind::kAny) return true;
  const std::string_view x = emitted.label;
  switch (emitted.kind) {
    case TargetKind::kAny:
      return true;
    case TargetKind::kApp:
      return listener.kind == TargetKind::kApp;
    case TargetKind::kAnyLabel:
      return labelled_as(listener, x,
                         {TargetKind::kAnyLabel, TargetKind::kWindow, TargetKind::kWebview,
                          TargetKind::kWebviewWindow});
    case TargetKind::kWindow:
      return labelled_as(listener, x, {TargetKind::kAnyLabel, TargetKind::kWindow});
    case TargetKind::kWebview:
      return labelled_as(listener, x, {TargetKind::kAnyLabel, TargetKind::kWebview});
    case TargetKind::kWebviewWindow:
      return labelled_as(listener, x, {TargetKind::kAnyLabel, TargetKind::kWebviewWindow});
  }
  return false;
}

// The target goes in as serialized JSON, which quotes and escapes its label, while the event name
// relies on the name rule. The wrapping function keeps `listener` out of the page's global scope.
std::string listen_script(std::string_view event, EventId id, const EventTarget& target,
                          std::uint32_t handler) {
  // The registry and the per-name object are made once, without prototypes, so no name or id
  // can reach Object.prototype; each entry is configurable so unregisterListener can delete it.
  return fmt::format(
      "(function () {{\n"
      "  if (window['{0}'] === void 0) {{\n"
      "    Object.defineProperty(window, '{0}', {{ value: Object.create(null) }});\n"
      "  }}\n"
      "  if (window['{0}']['{1}'] === void 0) {{\n"
      "    Object.defineProperty(window['{0}'], '{1}', {{ value: Object.create(null) }});\n"
      "  }}\n"
      "  const listener = {{ target: {2}, handlerId: {3} }};\n"
      "  Object.defineProperty(window['{0}']['{1}'], '{4}', {{ value: listener, configurable: "
      "true }});\n"
      "}})()",
      kListenersObjectName, event, event_target_json(target).dump(), handler, id);
}

// For event "tick", payload 1 and ids 3 and 7 the call reads fn({event: 'tick', payload: 1},
// [3,7]). `payload_json` is pasted in as an expression, so it must be complete JSON text. A
// document without the function ignores the script.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<EventId>& ids) {
  return fmt::format(
      "(function () {{ const fn = window['{}']; fn && fn({{event: '{}', payload: {}}}, {}) }})()",
      kListenersFunctionName, event, payload_json, nlohmann::json(ids).dump());
}

EventId Events::listen(const Caller& caller, std::string_view event, const EventTarget& target,
                       std::uint32_t handler) {
  // Relaxed order is enough: the ids only have to differ, and the record itself is published under
  // the mutex.
  const EventId id = next_id_.fetch_add(1, std::memory_order_relaxed);
  // The script is queued before the record exists, so any delivery to this listener is
  // queued after it and finds the registry entry in place.
  if (caller.page) caller.page->evaluate_script(listen_script(event, id, target, handler));
  std::lock_guard lock(mutex_);
  auto& webview = webviews_[caller.webview_label];
  auto listeners = webview.by_event.find(event);
  if (listeners == webview.by_event.end()) {
    listeners = webview.by_event.emplace(std::string(event), std::vector<Listener>{}).first;
  }
  // A caller without a page still gets a record and an id, but emit_filtered() passes over it.
  listeners->second.push_back({target, id, caller.document_id, caller.page});
  return id;
}

// The counter is shared by all web views, so an id alone identifies a listener and each web view
// is searched for it. Only the host's record goes; no script is sent to the page.
void Events::unlisten(std::string_view event, EventId id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, webview] : webviews_) {
    auto listeners = webview.by_event.find(event);
    if (listeners == webview.by_event.end()) continue;
    std::erase_if(listeners->second, [id](const Listener& l) { return l.id == id; });
    // Erasing here does not disturb the loop, which walks `webviews_` and not this inner map.
    if (listeners->second.empty()) webview.by_event.erase(listeners);
  }
}

std::expected<std::size_t, std::string> Events::emit(std::string_view event,
                                                     const nlohmann::json& payload) {
  // Accepts whatever target a listener has, so one registered for Window "main" hears a plain emit
  // too.
  return emit_filtered(event, payload, [](const EventTarget&) { return true; });
}

std::expected<std::size_t, std::string> Events::emit_to(const EventTarget& target,
                                                        std::string_view event,
                                                        const nlohmann::json& payload) {
  // Capturing `target` by reference is enough, because emit_filtered() uses the filter only during
  // this call.
  return emit_filtered(event, payload, [&target](const EventTarget& listener) {
    return target_matches(target, listener);
  });
}

namespace {

// Differs from target_matches() for a Window target: WebviewWindow listeners are let in and
// AnyLabel ones are left out.
bool listens_to_window(const EventTarget& listener, std::string_view label) {
  return listener.kind == TargetKind::kAny ||
         labelled_as(listener, label, {TargetKind::kWindow, TargetKind::kWebviewWindow});
}

// A WebviewWindow listener "main" passes both this test and the window one, so it hears the events
// of the window and of the web view with that label.
bool listens_to_webview(const EventTarget& listener, std::string_view label) {
  return listener.kind == TargetKind::kAny ||
         labelled_as(listener, label, {TargetKind::kWebview, TargetKind::kWebviewWindow});
}

}  // namespace

std::expected<std::size_t, std::string> Events::emit_to_window(std::string_view window_label,
                                                               std::string_view event,
                                                               const nlohmann::json& payload) {
  return emit_filtered(event, payload, [window_label](const EventTarget& listener) {
    return listens_to_window(listener, window_label);
  });
}

std::expected<std::size_t, std::string> Events::emit_to_webview(std::string_view webview_label,
                                                                std::string_view event,
                                                                const nlohmann::json& payload) {
  return emit_filtered(event, payload, [webview_label](const EventTarget& listener) {
    return listens_to_webview(listener, webview_label);
  });
}

// Applies the same target test as emit_to_window(). The answer holds only while the lock does: a
// listener may come or go right after the return.
bool Events::has_window_listener(std::string_view window_label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, webview] : webviews_) {
    auto listeners = webview.by_event.find(event);
    if (listeners == webview.by_event.end()) continue;
    for (const Listener& listener : listeners->second) {
      if (listens_to_window(listener.target, window_label)) return true;
    }
  }
  return false;
}

void Events::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  if (auto it = webviews_.find(webview_label); it != webviews_.end()) webviews_.erase(it);
}

// Drops the records that other documents left under this label, so later emits no longer queue
// scripts for their listeners.
void Events::keep_document(std::string_view webview_label, std::string_view document_id) {
  std::lock_guard lock(mutex_);
  auto webview = webviews_.find(webview_label);
  if (webview == webviews_.end()) return;
  auto& by_event = webview->second.by_event;
  for (auto it = by_event.begin(); it != by_event.end();) {
    std::erase_if(it->second, [&](const Listener& l) { return l.document_id != document_id; });
    // erase() returns the next position, so the iterator is advanced here on both paths and not in
    // the loop header.
    it = it->second.empty() ? by_event.erase(it) : std::next(it);
  }
}

std::expected<std::size_t, std::string> Events::emit_filtered(std::string_view event,
                                                              const nlohmann::json& payload,
                                                              const Filter& filter) {
  // Host code names its own events; the rule is checked here too because the name is put
  // into a script between quotes.
  if (!is_valid_event_name(event)) return std::unexpected(std::string(kInvalidEventNameMessage));
  std::string payload_json;
  // Serializing before the lock means that a string that is not UTF-8 fails the whole emit before
  // anything is delivered, and that a large payload does not hold up other callers.
  try {
    payload_json = payload.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Held while the ids are collected and the scripts queued, so concurrent emits reach each
  // page in the order they took the lock.
  std::lock_guard lock(mutex_);
  std::size_t delivered = 0;
  // One delivery script per listening document; a web view rarely has more than one (only
  // between a navigation and the host learning of the new document).
  struct Delivery {
    // Points into the web view's listener vector. That holds because the mutex stays locked and
    // `deliveries` is cleared before the next web view is visited.
    const Listener* first;
    std::vector<EventId> ids;
  };
  std::vector<Delivery> deliveries;
  for (const auto& [label, webview] : webviews_) {
    auto listeners = webview.by_event.find(event);
    if (listeners == webview.by_event.end()) continue;
    deliveries.clear();
    for (const Listener& listener : listeners->second) {
      if (!listener.page || !filter(listener.target)) continue;
      auto same = std::ranges::find_if(deliveries, [&](const Delivery& d) {
        return d.first->document_id == listener.document_id;
      });
      if (same == deliveries.end()) {
        deliveries.push_back({&listener, {listener.id}});
      } else {
        same->ids.push_back(listener.id);
      }
    }
    for (const auto& delivery : deliveries) {
      // One page pointer serves the group, since its ids share a document. The call is made with
      // `mutex_` held, so it must not come back into a method that locks it.
      delivery.first->page->evaluate_script(delivery_script(event, payload_json, delivery.ids));
      // Counts listeners, not scripts: two listeners in one document and one in another give two
      // scripts and a result of 3.
      delivered += delivery.ids.size();
    }
  }
  return delivered;
}

}  // namespace vellico::bridge
