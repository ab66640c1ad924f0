/*
 * Builds the channel from page to host and decodes what arrives on it. Installing registers the
 * handler in the hidden world, then adds the shim to the page's own world and the relay to the
 * hidden one, both running at document start. Strings the relay delivers later are split back into
 * document URL and text.
 */
#include "platform/gtk/message_relay_gtk.h"

#include <memory>
#include <string>

#include "platform/gtk/gtk_scripts.h"

namespace vellico::platform::gtk {

void add_top_frame_script(WebKitUserContentManager* content, std::string_view source,
                          const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager took its own reference, so the one from creation is dropped here.
  webkit_user_script_unref(script);
}

bool install_message_relay(WebKitUserContentManager* content) {
  // Registration comes before the scripts, so on failure the pages get no shim at all.
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, kRelayHandler,
                                                                            kRelayWorld)) {
    return false;
  }
  add_top_frame_script(content, ipc_shim_script(), nullptr);
  add_top_frame_script(content, ipc_relay_script(), kRelayWorld);
  return true;
}

std::optional<RelayedMessage> relayed_message(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return std::nullopt;
  // The text may hold NUL characters: the bytes are taken with their length.
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                               &g_bytes_unref);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view message(data != nullptr ? data : "", size);
  const auto newline = message.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  return RelayedMessage{.url = std::string(message.substr(0, newline)),
                        .text = std::string(message.substr(newline + 1))};
}

}  // namespace vellico::platform::gtk
