// The `dialog` module: native message and file dialogs. Its page script routes the page's
// alert() and confirm() through the host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/module.h"
#include "platform/host.h"

namespace vellico::services {

// The module's page-script template (dialog_module.js, embedded at build time).
std::string_view dialog_page_script();

// The module's description: `message`, `open` and `save`, each shown on `host`'s UI thread and
// modal to the calling window. `default_title` titles a message dialog the page gives no title
// (the product name).
[[nodiscard]] std::shared_ptr<bridge::Module> make_dialog_module(platform::Host& host,
                                                                 std::string default_title);

}  // namespace vellico::services
