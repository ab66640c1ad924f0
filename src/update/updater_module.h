// The `updater` module: the page's view of the update service. The command table refuses every
// updater command to the page; start-up runs the update check itself.
#pragma once

#include <memory>

#include "bridge/module.h"

namespace vellico::update {

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the update service is wired to the network.
[[nodiscard]] std::shared_ptr<bridge::Module> make_updater_module();

}  // namespace vellico::update
