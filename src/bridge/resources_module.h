// The `resources` module: `close` releases a resource id the page holds.
#pragma once

#include <memory>

#include "bridge/module.h"
#include "bridge/resources.h"

namespace vellico::bridge {

[[nodiscard]] std::shared_ptr<Module> make_resources_module(std::shared_ptr<Resources> resources);

}  // namespace vellico::bridge
