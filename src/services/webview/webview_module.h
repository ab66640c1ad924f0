// The `webview` module: queries about the web views of a window.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the service behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_webview_module();

}  // namespace vellico::services
