/*
 * Collects modules in call order, turning away null pointers and reserved names before anything is
 * stored.
 */
#include "shell/host_builder.h"

#include <fmt/core.h>

#include <algorithm>

namespace vellico::shell {

std::expected<void, std::string> HostBuilder::register_module(
    std::shared_ptr<bridge::Module> module) {
  // Must come first, since the name check below dereferences the pointer.
  if (!module) return std::unexpected(std::string("no module"));
  if (std::ranges::find(kReservedModuleNames, module->name()) != kReservedModuleNames.end()) {
    return std::unexpected(fmt::format("module name `{}` is reserved", module->name()));
  }
  modules_.push_back(std::move(module));
  return {};
}

}  // namespace vellico::shell
