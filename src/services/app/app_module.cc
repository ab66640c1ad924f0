/*
 * Builds the "app" command module from the application's identity. Each command is a small handler
 * that resolves its call at once, either from the stored info or, for multiple window support,
 * with a constant.
 */
#include "services/app/app_module.h"

#include <utility>

#include "platform/bundle.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_app_module(AppInfo info) {
  // The handlers that need the info share this one const object, which lives as long as the last
  // of them and cannot be changed by any.
  auto shared = std::make_shared<const AppInfo>(std::move(info));
  bridge::CommandModule::Table commands;
  commands.emplace("name",
                   [shared](bridge::Invocation inv) { inv.resolver.resolve(shared->name); });
  commands.emplace("version",
                   [shared](bridge::Invocation inv) { inv.resolver.resolve(shared->version); });
  commands.emplace("identifier",
                   [shared](bridge::Invocation inv) { inv.resolver.resolve(shared->identifier); });
  commands.emplace("bridge_version", [shared](bridge::Invocation inv) {
    inv.resolver.resolve(shared->bridge_version);
  });
  commands.emplace("bundle_type", [shared](bridge::Invocation inv) {
    // A marker that names no known kind is not an error: the call resolves with JSON null.
    const auto kind = platform::bundle_kind_from_marker(shared->bundle_marker);
    inv.resolver.resolve(kind ? nlohmann::json(std::string(platform::bundle_kind_name(*kind)))
                              : nlohmann::json(nullptr));
  });
  commands.emplace("supports_multiple_windows",
                   [](bridge::Invocation inv) { inv.resolver.resolve(true); });
  return std::make_shared<bridge::CommandModule>("app", std::move(commands));
}

}  // namespace vellico::services
