// The `image` module: images the page hands to the host, kept as resources.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/module.h"

namespace vellico::services {

// The module's description. Its command table is still empty: every command is answered
// "Command {} not found" until the service behind it is built.
[[nodiscard]] std::shared_ptr<bridge::Module> make_image_module();

}  // namespace vellico::services
