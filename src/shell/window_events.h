// The windows' native events as the built-in events pages listen to: size, position, focus,
// scale, theme, destruction, and the close request that a page listener takes over. A
// destroyed window's web view also loses its bridge state here (parked payloads, resources,
// listeners).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/events.h"
#include "bridge/pending_payloads.h"
#include "bridge/resources.h"
#include "platform/host.h"
#include "platform/window.h"

namespace vellico::shell {

// The bridge state of the windows' web views, shared with the modules.
struct WebViewState {
  std::shared_ptr<bridge::PendingPayloads> pending;
  std::shared_ptr<bridge::Resources> resources;
  std::shared_ptr<bridge::Events> events;
};

// The built-in event for `event` and its payload; nothing for the events that are not
// delivered as such (a close request, a destruction: see window_event_handler).
[[nodiscard]] std::optional<std::pair<std::string_view, nlohmann::json>> builtin_event(
    const platform::WindowEvent& event);

// The handler the host calls for every window event (each window shows one web view of the
// same label). A close request is refused, and delivered as an event, when a page listens for
// it with a target matching the window; otherwise the window closes and no event is sent. When
// a web view commits a new document, `host` is asked which document it shows, and the
// listeners and parked payloads of every other document are dropped.
[[nodiscard]] platform::WindowEventHandler window_event_handler(WebViewState state,
                                                                platform::Host& host);

// The script that reads the `documentId` of a web view's current document.
inline constexpr std::string_view kDocumentIdQuery = "window.__BRIDGE_INTERNALS__?.documentId";

// Tells every page that the window `label` and its web view were created.
void announce_created(bridge::Events& events, std::string_view label);

}  // namespace vellico::shell
