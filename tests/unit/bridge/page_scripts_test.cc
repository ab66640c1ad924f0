#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace vellico::bridge {
namespace {

TEST(PageScripts, CoreBundleFillsEveryPlaceholderInOneScopeInBundleOrder) {
  const std::string bundle = render_core_bundle({.os_name = "li\"nux",
                                                 .protocol_scheme = "http",
                                                 .pattern = R"({"pattern":"brownfield"})",
                                                 .freeze_prototype = "/*freeze*/"});
  EXPECT_EQ(bundle.find("__TEMPLATE_"), std::string::npos);
  // Strings are inserted as literals, escaped; the pattern as raw JSON.
  EXPECT_NE(bundle.find(R"(const osName = "li\"nux";)"), std::string::npos);
  EXPECT_NE(bundle.find(R"(const protocolScheme = "http";)"), std::string::npos);
  EXPECT_NE(bundle.find(R"(__bridgeDeepFreeze({"pattern":"brownfield"}))"), std::string::npos);

  ASSERT_EQ(bundle.rfind("(function () {\n/*freeze*/\n", 0), 0u);
  const auto pattern = bundle.find("'__BRIDGE_PATTERN__'");
  const auto dispatcher = bundle.find("function ipc(message)");
  const auto core = bundle.find("function transformCallback(");
  EXPECT_LT(pattern, dispatcher);
  const auto events = bundle.find("window, '__internal_unstable_listeners_function_id__'");
  EXPECT_LT(dispatcher, core);
  EXPECT_LT(core, events);
  EXPECT_NE(events, std::string::npos);
  EXPECT_NE(bundle.find("window['__internal_unstable_listeners_object_id__']"), std::string::npos);
  EXPECT_EQ(bundle.find("__RAW_"), std::string::npos);
}

TEST(PageScripts, TheEventModuleScriptReadsTheListenerRegistry) {
  const std::string script = render_event_module_script();
  EXPECT_EQ(script.find("__RAW_"), std::string::npos);
  EXPECT_NE(script.find("window['__internal_unstable_listeners_object_id__']"), std::string::npos);
  EXPECT_NE(script.find("'__BRIDGE_EVENT_PLUGIN_INTERNALS__'"), std::string::npos);
}

TEST(PageScripts, TheInvokeProtocolTemplateHoldsItsFourPlaceholders) {
  const std::string_view script = scripts::invoke_protocol();
  for (std::string_view placeholder :
       {"__RAW_process_ipc_message_fn__", "__TEMPLATE_os_name__",
        "__TEMPLATE_fetch_channel_data_command__", "__TEMPLATE_invoke_key__"}) {
    EXPECT_NE(script.find(placeholder), std::string_view::npos) << placeholder;
  }
  // The encoder is inserted first, so it must not hold a later placeholder itself.
  EXPECT_EQ(scripts::ipc_message_encoder().find("__TEMPLATE_"), std::string_view::npos);
}

}  // namespace
}  // namespace vellico::bridge
