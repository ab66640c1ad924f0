/*
 * Checks how the page script is filled from a template: the encoder goes in as raw script text,
 * while the operating system name, fetch command and invoke key go in as quoted JSON strings.
 * Results are compared as whole texts, so a change in quoting or spacing fails too.
 */
#include "shell/bridge_script.h"

#include <gtest/gtest.h>

#include "platform/system.h"

namespace vellico::shell {
namespace {

// Each placeholder occurs twice, so a renderer that replaced just the first occurrence would fail.
constexpr std::string_view kTemplate =
    "const encode = __RAW_process_ipc_message_fn__;\n"
    "const os = __TEMPLATE_os_name__, os2 = __TEMPLATE_os_name__;\n"
    "const fetchCmd = __TEMPLATE_fetch_channel_data_command__;\n"
    "const key = __TEMPLATE_invoke_key__; check(__TEMPLATE_invoke_key__);\n"
    "again(__RAW_process_ipc_message_fn__, __TEMPLATE_fetch_channel_data_command__);\n";

TEST(BridgeScript, EveryPlaceholderIsFilledEverywhere) {
  const std::string key = "0aB.-:+=^!/*?&<>()[]";
  const auto script =
      render_bridge_script(kTemplate, {.ipc_message_encoder = "(m) => m",
                                       .os_name = platform::kOsName,
                                       .fetch_channel_command = "plugin:__BRIDGE_CHANNEL__|fetch",
                                       .invoke_key = key});
  // The literal "linux" ties this expectation to builds where platform::kOsName has that value.
  EXPECT_EQ(script,
            "const encode = (m) => m;\n"
            "const os = \"linux\", os2 = \"linux\";\n"
            "const fetchCmd = \"plugin:__BRIDGE_CHANNEL__|fetch\";\n"
            "const key = \"0aB.-:+=^!/*?&<>()[]\"; check(\"0aB.-:+=^!/*?&<>()[]\");\n"
            "again((m) => m, \"plugin:__BRIDGE_CHANNEL__|fetch\");\n");
  for (const auto placeholder :
       {"__RAW_process_ipc_message_fn__", "__TEMPLATE_os_name__",
        "__TEMPLATE_fetch_channel_data_command__", "__TEMPLATE_invoke_key__"}) {
    EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
  }
}

TEST(BridgeScript, EachReplacementWorksOnThePreviousResult) {
  // The encoder text goes in first, so placeholders inside it are filled by the later steps;
  // a value inserted later is never scanned for earlier placeholders.
  const auto script = render_bridge_script("__RAW_process_ipc_message_fn__|__TEMPLATE_invoke_key__",
                                           {.ipc_message_encoder = "os=__TEMPLATE_os_name__",
                                            .os_name = "windows",
                                            .fetch_channel_command = "f",
                                            .invoke_key = "__RAW_process_ipc_message_fn__"});
  // The first step gives os=__TEMPLATE_os_name__|__TEMPLATE_invoke_key__, then the name is filled
  // in, then the key, whose own placeholder text stays because the encoder step has already run.
  EXPECT_EQ(script, "os=\"windows\"|\"__RAW_process_ipc_message_fn__\"");
}

TEST(BridgeScript, ValuesAreEscapedAsJsonStrings) {
  // Quote, backslash and newline are escaped, but the slash in </script> stays as it is.
  EXPECT_EQ(json_string("a\"b\\c\n</script>"), R"("a\"b\\c\n</script>")");
}

}  // namespace
}  // namespace vellico::shell
