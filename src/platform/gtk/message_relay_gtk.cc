#include "platform/gtk/message_relay_gtk.h"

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
  webkit_user_script_unref(script);
}

bool install_message_relay(WebKitUserContentManager* content) {
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, kRelayHandler,
                                                                            kRelayWorld)) {
    return false;
  }
  add_top_frame_script(content, ipc_shim_script(), nullptr);
  add_top_frame_script(content, ipc_relay_script(), kRelayWorld);
  return true;
}

}  // namespace vellico::platform::gtk
