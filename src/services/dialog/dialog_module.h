// The `dialog` module: native message and file dialogs. Its page script routes the page's
// alert() and confirm() through the host.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The module's page-script template (dialog_module.js, embedded at build time).
std::string_view dialog_page_script();

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the service behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_dialog_module();

}  // namespace vellico::services
