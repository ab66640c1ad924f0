// Filling in the invoke-protocol script template with this launch's values.
#pragma once

#include <string>
#include <string_view>

namespace vellico::shell {

struct BridgeScriptValues {
  std::string_view ipc_message_encoder;    // raw script text (a function expression)
  std::string_view os_name;                // inserted as a JSON string
  std::string_view fetch_channel_command;  // inserted as a JSON string
  std::string_view invoke_key;             // inserted as a JSON string
};

// Replaces every occurrence of each placeholder, one placeholder after the other in this
// order, each on the result of the previous: "__RAW_process_ipc_message_fn__",
// "__TEMPLATE_os_name__", "__TEMPLATE_fetch_channel_data_command__", "__TEMPLATE_invoke_key__".
[[nodiscard]] std::string render_bridge_script(std::string_view script_template,
                                               const BridgeScriptValues& values);

// `text` as a JSON string literal, which is also a valid JavaScript string literal.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace vellico::shell
