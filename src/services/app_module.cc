/*
 * Maps an installer marker to a type name and builds the "app" command module around it. The
 * handlers resolve their calls at once from one shared, immutable copy of the info, and the bundle
 * type is worked out from the marker on each call.
 */
#include "services/app_module.h"

#include <array>
#include <utility>

namespace vellico::services {

std::optional<std::string_view> bundle_type_from_marker(std::string_view marker) {
  // With fewer than three letters, size() - 3 below would wrap to a huge offset and substr would
  // throw.
  if (marker.size() < 3) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes = {{
      {"DEB", "deb"},
      {"RPM", "rpm"},
      {"APP", "appimage"},
      {"MSI", "msi"},
      {"NSS", "nsis"},
  }};
  const std::string_view ending = marker.substr(marker.size() - 3);
  for (const auto& [letters, type] : kTypes) {
    // The result views a string literal, so it stays valid after the marker is gone. A marker
    // ending in "APP" gives "appimage"; one ending in "UNK" matches no entry and gives none.
    if (letters == ending) return type;
  }
  return std::nullopt;
}

std::shared_ptr<bridge::Module> make_app_module(AppInfo info) {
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
    const auto type = bundle_type_from_marker(shared->bundle_marker);
    inv.resolver.resolve(type ? nlohmann::json(std::string(*type)) : nlohmann::json(nullptr));
  });
  commands.emplace("supports_multiple_windows",
                   [](bridge::Invocation inv) { inv.resolver.resolve(true); });
  return std::make_shared<bridge::CommandModule>("app", std::move(commands));
}

}  // namespace vellico::services
