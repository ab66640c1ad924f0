// The `window` module: window control and queries for the page-drawn title bar. Its page script
// turns a press on a drag region into a system move or, on a double click, a maximize toggle.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The module's page-script template (window_module.js, embedded at build time).
std::string_view window_page_script();

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the service behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_window_module();

}  // namespace vellico::services
