#include "bridge/page_scripts.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace vellico::bridge {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

// The two names are fixed identifiers, inserted as they are.
void replace_listener_names(std::string& script) {
  replace_all(script, "__RAW_listeners_function_name__", kListenersFunctionName);
  replace_all(script, "__RAW_listeners_object_name__", kListenersObjectName);
}

}  // namespace

std::string render_core_bundle(const CoreBundleValues& values) {
  std::string bundle =
      fmt::format("(function () {{\n{}\n{}\n{}\n{}\n{}\n}})();\n", values.freeze_prototype,
                  scripts::pattern(), scripts::ipc(), scripts::core(), scripts::event_dispatch());
  // The templates first, the host's values last, so no value is read as a placeholder.
  replace_listener_names(bundle);
  replace_all(bundle, "__TEMPLATE_pattern__", values.pattern);
  replace_all(bundle, "__TEMPLATE_os_name__", js_string(values.os_name));
  replace_all(bundle, "__TEMPLATE_protocol_scheme__", js_string(values.protocol_scheme));
  return bundle;
}

std::string render_event_module_script() {
  std::string script(scripts::event_module());
  replace_listener_names(script);
  return script;
}

}  // namespace vellico::bridge
