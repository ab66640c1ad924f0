#include "bridge/page_scripts.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace vellico::bridge {
namespace {

constexpr std::string_view kJsonPrefix = "__TEMPLATE_";
constexpr std::string_view kRawPrefix = "__RAW_";
constexpr std::string_view kPlaceholderEnd = "__";
constexpr std::string_view kNoSuchValue = "the host has no such value";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Placeholder {
  std::size_t at;
  std::string_view text;  // "__TEMPLATE_os_name__"
  std::string_view name;  // "os_name"
};

// The first placeholder at or after `from`. A prefix followed by a name that does not end in
// "__" is ordinary text.
std::optional<Placeholder> next_placeholder(std::string_view script, std::size_t from) {
  for (std::size_t at = from;; ++at) {
    at = std::min(script.find(kJsonPrefix, at), script.find(kRawPrefix, at));
    if (at == std::string_view::npos) return std::nullopt;
    const auto prefix = script.substr(at).starts_with(kJsonPrefix) ? kJsonPrefix : kRawPrefix;
    auto end = at + prefix.size();
    while (end < script.size() && is_name_char(script[end])) ++end;
    const auto text = script.substr(at, end - at);
    if (text.size() > prefix.size() + kPlaceholderEnd.size() && text.ends_with(kPlaceholderEnd)) {
      return Placeholder{
          at, text,
          text.substr(prefix.size(), text.size() - prefix.size() - kPlaceholderEnd.size())};
    }
  }
}

// The script text a placeholder stands for in a web view's templates. The name alone decides
// the form: every value is a JSON literal except the freeze-prototype statement and the
// registry names.
std::expected<std::string, std::string> page_value(std::string_view name,
                                                   const PageValues& values) {
  if (name == "os_name") return json_string(values.os_name);
  if (name == "protocol_scheme") return json_string(values.protocol_scheme);
  if (name == "window_label") return json_string(values.window_label);
  if (name == "webview_label") return json_string(values.webview_label);
  if (name == "path_separator") return json_string(values.path_separator);
  if (name == "path_delimiter") return json_string(values.path_delimiter);
  if (name == "pattern") {
    auto pattern = json_string(values.pattern);
    if (!pattern) return pattern;
    return fmt::format(R"({{"pattern":{}}})", *pattern);
  }
  if (name == "freeze_prototype") return std::string(values.freeze_prototype);
  if (name == "listeners_function_name") return std::string(kListenersFunctionName);
  if (name == "listeners_object_name") return std::string(kListenersObjectName);
  return std::unexpected(std::string(kNoSuchValue));
}

std::string wrap_in_function_scope(std::string_view script) {
  // On lines of their own, so a script that ends in a line comment cannot swallow the close.
  return fmt::format("(function () {{\n{}\n}})();\n", script);
}

}  // namespace

std::expected<std::string, std::string> json_string(std::string_view text) {
  try {
    // U+2028 and U+2029 may stand in script string literals (ES2019), so JSON's escaping is
    // enough.
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("the value is not UTF-8"));
  }
}

std::expected<std::string, std::string> render_template(std::string_view script,
                                                        const TemplateValues& values) {
  std::string out;
  out.reserve(script.size());
  std::size_t from = 0;
  for (auto placeholder = next_placeholder(script, 0); placeholder;
       placeholder = next_placeholder(script, from)) {
    out.append(script.substr(from, placeholder->at - from));
    from = placeholder->at + placeholder->text.size();
    auto text = values(placeholder->name);
    if (!text) return std::unexpected(fmt::format("{}: {}", placeholder->text, text.error()));
    out += *text;
  }
  out.append(script.substr(from));
  return out;
}

std::expected<std::string, std::string> render_page_template(std::string_view script,
                                                             const PageValues& values) {
  return render_template(script,
                         [&values](std::string_view name) { return page_value(name, values); });
}

// Filled once per launch. A renderer that replaced the four placeholders one after the other,
// each on the previous result, would give this same text: only an inserted value that held a
// placeholder could tell the two apart, and none can. The encoder is fixed script text without
// one (a unit test holds it to that), the OS name and the channel command are constants, and the
// invoke key is Z85, whose alphabet has no '_'.
std::expected<std::string, std::string> render_invoke_protocol(const InvokeProtocolValues& values) {
  auto script =
      render_template(scripts::invoke_protocol(),
                      [&values](std::string_view name) -> std::expected<std::string, std::string> {
                        if (name == "process_ipc_message_fn")
                          return std::string(scripts::ipc_message_encoder());
                        if (name == "os_name") return json_string(values.os_name);
                        if (name == "fetch_channel_data_command")
                          return json_string(values.fetch_channel_command);
                        if (name == "invoke_key") return json_string(values.invoke_key);
                        return std::unexpected(std::string(kNoSuchValue));
                      });
  if (!script) return std::unexpected(fmt::format("invoke-protocol script: {}", script.error()));
  return script;
}

namespace {

std::string core_bundle_template() {
  return fmt::format("(function () {{\n__RAW_freeze_prototype__\n{}\n{}\n{}\n{}\n}})();\n",
                     scripts::pattern(), scripts::ipc(), scripts::core(),
                     scripts::event_dispatch());
}

}  // namespace

std::expected<std::string, std::string> render_core_bundle(const PageValues& values) {
  return render_page_template(core_bundle_template(), values);
}

std::expected<std::vector<std::string>, std::string> assemble_page_scripts(
    const PageScriptSources& sources, const PageValues& values) {
  struct Template {
    std::string what;
    std::string text;
    bool own_scope = false;
  };
  std::vector<Template> templates = {
      {"metadata script", std::string(scripts::metadata())},
      {"core bundle", core_bundle_template()},
  };
  for (std::size_t i = 0; i < sources.module_scripts.size(); ++i) {
    templates.push_back(
        {fmt::format("module script {}", i + 1), std::string(sources.module_scripts[i]), true});
  }

  std::vector<std::string> list;
  list.reserve(2 + templates.size() + sources.global_api.size() + sources.own_scripts.size());
  // The internals script has no placeholder; the invoke protocol was rendered at start-up.
  list.emplace_back(scripts::internals());
  list.emplace_back(sources.invoke_protocol);
  for (const auto& t : templates) {
    auto script = render_page_template(t.text, values);
    if (!script) return std::unexpected(fmt::format("{}: {}", t.what, script.error()));
    list.push_back(t.own_scope ? wrap_in_function_scope(*script) : std::move(*script));
  }
  list.insert(list.end(), sources.global_api.begin(), sources.global_api.end());
  list.insert(list.end(), sources.own_scripts.begin(), sources.own_scripts.end());
  return list;
}

}  // namespace vellico::bridge
