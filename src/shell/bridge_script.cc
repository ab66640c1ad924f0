/*
 * Fills the template by plain text substitution, one pass per placeholder.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace vellico::shell {
namespace {

// Copies the text between matches and puts `value` in place of each match. The search resumes in
// the source text, so an inserted value is not scanned again in the same pass. `placeholder` must
// not be empty, or the search would never advance.
std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos;) {
    out.append(text, from, at - from);
    out.append(value);
    from = at + placeholder.size();
  }
  out.append(text, from);
  return out;
}

}  // namespace

// The result includes its quotes, so ab becomes "ab" and placeholders stand unquoted in the
// template. Invalid UTF-8 is replaced instead of throwing.
std::string json_string(std::string_view text) {
  // U+2028 and U+2029 are valid in JSON strings and, since ES2019, in script string literals.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string render_bridge_script(std::string_view script_template,
                                 const BridgeScriptValues& values) {
  std::string script(script_template);
  // Inserted without quoting because it is code; going first, any later placeholder inside it is
  // filled too.
  script =
      replace_all(std::move(script), "__RAW_process_ipc_message_fn__", values.ipc_message_encoder);
  script = replace_all(std::move(script), "__TEMPLATE_os_name__", json_string(values.os_name));
  script = replace_all(std::move(script), "__TEMPLATE_fetch_channel_data_command__",
                       json_string(values.fetch_channel_command));
  script =
      replace_all(std::move(script), "__TEMPLATE_invoke_key__", json_string(values.invoke_key));
  return script;
}

}  // namespace vellico::shell
