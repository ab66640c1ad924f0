// The message channel on a user content manager: the page's `window.ipc` shim, and in a hidden
// script world the relay and the only message handler. A handler in the page's own world would
// be reachable from every frame, and its messages would carry no sender.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace vellico::platform::gtk {

// The hidden world and the handler's name in it; the relay script uses the same names.
inline constexpr const char* kRelayWorld = "bridge-relay";
inline constexpr const char* kRelayHandler = "bridgeRelay";
// The signal that delivers the relay's messages: strings "<document URL>\n<text>".
inline constexpr const char* kRelaySignal = "script-message-received::bridgeRelay";

// One message of the relay.
struct RelayedMessage {
  std::string url;
  std::string text;
};

// The relay's message in a signal's result: the document URL up to the first line feed (a
// serialized URL holds none) and the text after it. Nothing for any other value.
[[nodiscard]] std::optional<RelayedMessage> relayed_message(WebKitJavascriptResult* result);

// Adds `source` to run in the top frame at document start, in `world` (null: the page's own).
void add_top_frame_script(WebKitUserContentManager* content, std::string_view source,
                          const char* world);

// Adds the shim and the relay and registers the handler; connect to kRelaySignal to receive.
// False when the handler could not be registered: then no page of `content` may be loaded,
// since the shim would wait for a relay that never comes.
[[nodiscard]] bool install_message_relay(WebKitUserContentManager* content);

}  // namespace vellico::platform::gtk
