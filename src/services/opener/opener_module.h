// The `opener` module: links, URLs and files opened with the desktop's handlers. Its page script
// sends links meant for another window to the system's handler.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The module's page-script template (opener_module.js, embedded at build time).
std::string_view opener_page_script();

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the service behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_opener_module();

}  // namespace vellico::services
