// The `http` module: the page's fetch to servers on this machine and the private network,
// through the host, with the persistent cookie jar.
#pragma once

#include <memory>

#include "bridge/module.h"

namespace vellico::fetch {

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the HTTP engine behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_http_module();

}  // namespace vellico::fetch
