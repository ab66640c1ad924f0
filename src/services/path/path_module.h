// The `path` module: path operations for the page. Its page script gives the page this system's
// path separator and delimiter.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The module's page-script template (path_module.js, embedded at build time).
std::string_view path_page_script();

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the service behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_path_module();

}  // namespace vellico::services
