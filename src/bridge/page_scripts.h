// The page-side scripts of the bridge (bridge/scripts/*.js, embedded at build time), the one
// renderer of every page-script template, and the assembly of the list every new web view runs
// before the page's own scripts. Modules keep their own page scripts in their own folders.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::bridge {

namespace scripts {
// Internals creation: `isBridge` and an empty `__BRIDGE_INTERNALS__`.
std::string_view internals();
// The invoke-protocol template; render_invoke_protocol fills it once per launch.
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
// The event module's page script (a template).
std::string_view event_module();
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

// `text` as a JSON string literal, which is also a valid script string literal. Fails on text
// that is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> json_string(std::string_view text);

// The script text a placeholder name stands for, or why there is none.
using TemplateValues =
    std::function<std::expected<std::string, std::string>(std::string_view name)>;

// The renderer of every page-script template. Fills each placeholder of `script` in one pass:
// inserted text is never read again as a placeholder. A placeholder is `__TEMPLATE_<name>__` or
// `__RAW_<name>__`; `values` alone decides what a name becomes (a JSON literal or raw script
// text). A prefix followed by a name that does not end in "__" is ordinary text. Fails on the
// first placeholder `values` has no text for, naming it.
[[nodiscard]] std::expected<std::string, std::string> render_template(std::string_view script,
                                                                      const TemplateValues& values);

// render_template with the values of one web view: the members of PageValues plus
// `listeners_function_name` and `listeners_object_name`. Every value is a JSON literal except
// the freeze-prototype statement and the registry names. Fails on a name without a value and on
// a value that is not UTF-8 (it cannot be a JSON string).
[[nodiscard]] std::expected<std::string, std::string> render_page_template(
    std::string_view script, const PageValues& values);

// What the invoke-protocol script of one launch is filled with.
struct InvokeProtocolValues {
  std::string_view os_name;
  std::string_view fetch_channel_command;
  std::string_view invoke_key;
};

// The invoke-protocol script of one launch: the payload encoder inserted as script text, the
// other values as JSON strings.
[[nodiscard]] std::expected<std::string, std::string> render_invoke_protocol(
    const InvokeProtocolValues& values);

// The core bundle: one function scope holding the freeze-prototype text, the pattern
// definition, the pattern dispatcher, the core functions and the event dispatch function, in
// that order.
[[nodiscard]] std::expected<std::string, std::string> render_core_bundle(const PageValues& values);

// The scripts of one web view besides the bridge's own.
struct PageScriptSources {
  // The invoke-protocol script, rendered once per launch (it holds the invoke key).
  std::string_view invoke_protocol;
  // The page-script templates of the modules that have one, in module registration order.
  std::span<const std::string_view> module_scripts;
  // The global page API scripts the manifest carries, in order; inserted as they are.
  std::span<const std::string_view> global_api;
  // The web view's own scripts; inserted as they are.
  std::span<const std::string> own_scripts;
};

// The scripts a new web view runs at every document creation, in order: internals creation,
// invoke protocol, metadata, core bundle, the module scripts (each wrapped in a function scope),
// the global API scripts, the web view's own scripts. The invoke-protocol script and the
// scripts after the module scripts are inserted as they are. Fails when a template cannot be
// rendered, naming it.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> assemble_page_scripts(
    const PageScriptSources& sources, const PageValues& values);

}  // namespace vellico::bridge
