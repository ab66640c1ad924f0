// The web view layer's own page scripts (gtk/scripts/*.js, embedded at build time).
#pragma once

#include <string_view>

namespace vellico::platform::gtk {

// `window.ipc` in the page's world.
std::string_view ipc_shim_script();
// The relay in the hidden world that holds the message handler.
std::string_view ipc_relay_script();

}  // namespace vellico::platform::gtk
