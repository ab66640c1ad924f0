// The page-side scripts of the bridge (bridge/scripts/*.js, embedded at build time), the
// rendering of their templates, and the assembly of the list every new web view runs before the
// page's own scripts.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::bridge {

namespace scripts {
// Internals creation: `isBridge` and an empty `__BRIDGE_INTERNALS__`.
std::string_view internals();
// The invoke-protocol template; shell::render_bridge_script fills it once per launch.
std::string_view invoke_protocol();
// The payload encoder, a function expression inserted into the invoke-protocol script.
std::string_view ipc_message_encoder();
// The labels of the window and web view (a template filled per web view).
std::string_view metadata();
// The pieces of the core bundle, in bundle order.
std::string_view pattern();
std::string_view ipc();
std::string_view core();
std::string_view event_dispatch();
// Module scripts. Each runs inside a function scope of its own (see assemble_page_scripts).
std::string_view event_module();
std::string_view opener_module();
std::string_view dialog_module();
std::string_view path_module();
std::string_view window_module();
}  // namespace scripts

// The page's event dispatch function and listener registry, both members of `window`.
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";

// What the host fills into the templates of one web view. Each is inserted as a JSON string,
// except `freeze_prototype`, which is script text.
struct PageValues {
  std::string_view os_name;
  std::string_view protocol_scheme;   // "http", or "https" with the secure-scheme option
  std::string_view pattern;           // "brownfield"; the page gets {"pattern": <this>}
  std::string_view freeze_prototype;  // empty, or the statement that freezes Object.prototype
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view path_separator;
  std::string_view path_delimiter;
};

// Fills every placeholder of `script` in one pass (inserted values are never read as
// placeholders). A placeholder is `__TEMPLATE_<name>__` or `__RAW_<name>__`; the names are the
// members of PageValues plus `listeners_function_name` and `listeners_object_name`. Fails on a
// placeholder without a value and on a value that is not UTF-8 (it cannot be a JSON string).
[[nodiscard]] std::expected<std::string, std::string> render_page_template(
    std::string_view script, const PageValues& values);

// The core bundle: one function scope holding the freeze-prototype text, the pattern
// definition, the pattern dispatcher, the core functions and the event dispatch function, in
// that order.
[[nodiscard]] std::expected<std::string, std::string> render_core_bundle(const PageValues& values);

// The event module's page script with the registry name filled in.
[[nodiscard]] std::string render_event_module_script();

// The scripts of one web view besides the bridge's own.
struct PageScriptSources {
  // The invoke-protocol script, rendered once per launch (it holds the invoke key).
  std::string_view invoke_protocol;
  // The page scripts of the modules that have one, in module registration order (templates).
  std::span<const std::string_view> module_scripts;
  // The global page API scripts the manifest carries, in order; inserted as they are.
  std::span<const std::string_view> global_api;
  // The web view's own scripts; inserted as they are.
  std::span<const std::string> own_scripts;
};

// The scripts a new web view runs at every document creation, in order: internals creation,
// invoke protocol, metadata, core bundle, the module scripts (each wrapped in a function scope),
// the global API scripts, the web view's own scripts. Fails when a template cannot be rendered
// or the invoke-protocol script still holds a placeholder.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> assemble_page_scripts(
    const PageScriptSources& sources, const PageValues& values);

}  // namespace vellico::bridge
