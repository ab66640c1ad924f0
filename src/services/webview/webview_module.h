// The `webview` module: queries about the web views of the application's windows.
#pragma once

#include <memory>

#include "bridge/module.h"
#include "platform/host.h"

namespace vellico::services {

// The module's description. Every query reads `host`'s windows on its UI thread and answers
// from there; `host` outlives the module.
[[nodiscard]] std::shared_ptr<bridge::Module> make_webview_module(platform::Host& host);

}  // namespace vellico::services
