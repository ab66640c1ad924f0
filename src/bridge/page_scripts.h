// The page-side scripts of the bridge (bridge/scripts/*.js, embedded at build time) and the
// rendering of the ones that are templates.
#pragma once

#include <string>
#include <string_view>

namespace vellico::bridge {

namespace scripts {
// Internals creation: `isBridge` and an empty `__BRIDGE_INTERNALS__`.
std::string_view internals();
// The invoke-protocol template; shell::render_bridge_script fills it once per launch.
std::string_view invoke_protocol();
// The payload encoder, a function expression inserted into the invoke-protocol script.
std::string_view ipc_message_encoder();
// The pieces of the core bundle, in bundle order.
std::string_view pattern();
std::string_view ipc();
std::string_view core();
std::string_view event_dispatch();
// The event module's page script (a template: render_event_module_script fills it).
std::string_view event_module();
}  // namespace scripts

// The page's event dispatch function and listener registry, both members of `window`.
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";

struct CoreBundleValues {
  std::string_view os_name;           // inserted as a JSON string
  std::string_view protocol_scheme;   // inserted as a JSON string: "http" or "https"
  std::string_view pattern;           // raw JSON object text, e.g. {"pattern":"brownfield"}
  std::string_view freeze_prototype;  // raw script text, empty when the setting is off
};

// The core bundle: one function scope holding the freeze-prototype text, the pattern
// definition, the pattern dispatcher, the core functions and the event dispatch function, in
// that order.
[[nodiscard]] std::string render_core_bundle(const CoreBundleValues& values);

// The event module's page script with the registry name filled in.
[[nodiscard]] std::string render_event_module_script();

}  // namespace vellico::bridge
