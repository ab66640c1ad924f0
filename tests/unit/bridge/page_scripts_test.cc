/*
 * Tests the rendering of the scripts that a page is given, from single template values up to the
 * complete ordered list. The cases start from one shared set of page values and copy it when a
 * value has to differ. Templates carry two kinds of placeholder: one takes a value as a quoted
 * JSON literal, the other takes raw script text. The invoke-protocol script has its own renderer,
 * which is checked against a plain sequential replacement. The last tests assemble the whole list,
 * where a template that cannot be rendered makes the assembly fail with an error naming the script
 * and the placeholder.
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellico::bridge {
namespace {

// Both labels are "main" here, so a test that must tell the window from the web view has to change
// at least one of them in its copy.
constexpr PageValues kValues{.os_name = "linux",
                             .protocol_scheme = "http",
                             .pattern = "brownfield",
                             .freeze_prototype = "",
                             .window_label = "main",
                             .webview_label = "main",
                             .path_separator = "/",
                             .path_delimiter = ":"};

// Looks for the bare prefixes, which is stricter than the renderer: a lone "__RAW_" counts here
// although rendering leaves it as ordinary text. It therefore suits only output whose inserted
// values contain neither prefix.
bool holds_placeholder(std::string_view script) {
  return script.find("__TEMPLATE_") != std::string_view::npos ||
         script.find("__RAW_") != std::string_view::npos;
}

TEST(PageScripts, CoreBundleFillsEveryPlaceholderInOneScopeInBundleOrder) {
  PageValues values = kValues;
  // The quote in the value makes a missing escape visible in the literal checked below.
  values.os_name = "li\"nux";
  values.freeze_prototype = "/*freeze*/";
  const std::string bundle = render_core_bundle(values).value();
  EXPECT_FALSE(holds_placeholder(bundle));
  // Strings are inserted as literals, escaped; the pattern as an object naming it.
  EXPECT_NE(bundle.find(R"(const osName = "li\"nux";)"), std::string::npos);
  EXPECT_NE(bundle.find(R"(const protocolScheme = "http";)"), std::string::npos);
  EXPECT_NE(bundle.find(R"(__bridgeDeepFreeze({"pattern":"brownfield"}))"), std::string::npos);

  // Searching backwards from position 0 can match only at the very start, so the freeze text must
  // be the first thing inside the function scope.
  ASSERT_EQ(bundle.rfind("(function () {\n/*freeze*/\n", 0), 0u);
  const auto pattern = bundle.find("'__BRIDGE_PATTERN__'");
  const auto dispatcher = bundle.find("function ipc(message)");
  const auto core = bundle.find("function transformCallback(");
  const auto events = bundle.find("window, '__internal_unstable_listeners_function_id__'");
  // A failed find gives npos, the largest value. The chain of strict comparisons, together with
  // the npos check on the last position, therefore proves that all four parts are present as well
  // as in order.
  EXPECT_LT(pattern, dispatcher);
  EXPECT_LT(dispatcher, core);
  EXPECT_LT(core, events);
  EXPECT_NE(events, std::string::npos);
  EXPECT_NE(bundle.find("window['__internal_unstable_listeners_object_id__']"), std::string::npos);
}

TEST(PageScripts, TheEventModuleScriptReadsTheListenerRegistry) {
  const std::string script = render_page_template(scripts::event_module(), kValues).value();
  EXPECT_FALSE(holds_placeholder(script));
  // The core bundle is checked for this same property expression; the two scripts reach the same
  // object only while they spell it alike.
  EXPECT_NE(script.find("window['__internal_unstable_listeners_object_id__']"), std::string::npos);
  EXPECT_NE(script.find("'__BRIDGE_EVENT_PLUGIN_INTERNALS__'"), std::string::npos);
}

// The sequential replacement used further down passes over a placeholder it cannot find without
// failing, so the presence of each one is checked here by name.
TEST(PageScripts, TheInvokeProtocolTemplateHoldsItsFourPlaceholders) {
  const std::string_view script = scripts::invoke_protocol();
  for (std::string_view placeholder :
       {"__RAW_process_ipc_message_fn__", "__TEMPLATE_os_name__",
        "__TEMPLATE_fetch_channel_data_command__", "__TEMPLATE_invoke_key__"}) {
    EXPECT_NE(script.find(placeholder), std::string_view::npos) << placeholder;
  }
  // The encoder is inserted as script text, so it must not look like a placeholder itself.
  EXPECT_EQ(scripts::ipc_message_encoder().find("__TEMPLATE_"), std::string_view::npos);
  EXPECT_EQ(scripts::ipc_message_encoder().find("__RAW_"), std::string_view::npos);
}

// Replaces every occurrence of each placeholder, one after the other, each on the previous
// result: the rule the invoke-protocol script was first specified with.
std::string replace_in_sequence(std::string text,
                                std::initializer_list<std::pair<std::string, std::string>> steps) {
  // Later steps also search the text that earlier steps inserted, so the result equals a single
  // pass only if no inserted value contains a later placeholder.
  for (const auto& [placeholder, value] : steps) {
    // The search resumes behind the inserted value, so a value containing its own placeholder
    // cannot cause an endless loop.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

TEST(PageScripts, TheInvokeProtocolIsFilledInOnePassAsInSequence) {
  // Keys of every Z85 character class, the longest one a launch can have among them.
  for (const std::string key : {"0123456789abcdefghij", "ABCDEFGHIJKLMNOPQRST",
                                ".-:+=^!/*?&<>()[]{}@", "%$#zzzzzzzzzzzzzzzz"}) {
    const auto script =
        render_invoke_protocol({.os_name = "linux",
                                .fetch_channel_command = "plugin:__BRIDGE_CHANNEL__|fetch",
                                .invoke_key = key});
    ASSERT_TRUE(script) << script.error();
    // The expected literals are quoted by hand, which is valid because none of these keys holds a
    // quote, a backslash or a control character.
    const std::string sequential = replace_in_sequence(
        std::string(scripts::invoke_protocol()),
        {{"__RAW_process_ipc_message_fn__", std::string(scripts::ipc_message_encoder())},
         {"__TEMPLATE_os_name__", "\"linux\""},
         {"__TEMPLATE_fetch_channel_data_command__", "\"plugin:__BRIDGE_CHANNEL__|fetch\""},
         {"__TEMPLATE_invoke_key__", "\"" + key + "\""}});
    EXPECT_EQ(*script, sequential) << key;
    EXPECT_NE(script->find("\"" + key + "\""), std::string::npos) << key;
    EXPECT_EQ(script->find("__TEMPLATE_"), std::string::npos);
    EXPECT_EQ(script->find("__RAW_"), std::string::npos);
  }
}

TEST(PageScripts, JsonStringsEscapeForScriptsAndRefuseWhatIsNotUtf8) {
  EXPECT_EQ(json_string("a\"b\\c\n</script>").value(), R"("a\"b\\c\n</script>")");
  // These three bytes are U+2028, a line separator, which is passed through unescaped.
  EXPECT_EQ(json_string("\xe2\x80\xa8").value(), "\"\xe2\x80\xa8\"");
  // 0xC3 opens a two-byte UTF-8 sequence, and its second byte is absent.
  EXPECT_FALSE(json_string("\xc3"));
  // A launch whose key could not be written fails instead of carrying a mangled key.
  const auto script = render_invoke_protocol({.os_name = "linux", .invoke_key = "\xff"});
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error(),
            "invoke-protocol script: __TEMPLATE_invoke_key__: the value is not UTF-8");
}

TEST(PageScripts, TemplatesGetJsonLiteralsAndRawTextInOnePass) {
  PageValues values = kValues;
  const struct {
    const char* name;
    std::string label;
    std::string script;
    std::string expected;
  } cases[] = {
      {"plain", "main", "x = __TEMPLATE_window_label__;", R"(x = "main";)"},
      {"quote and backslash", R"(a"b\c)", "x = __TEMPLATE_window_label__;", R"(x = "a\"b\\c";)"},
      {"control characters", "a\nb\x01", "x = __TEMPLATE_window_label__;", R"(x = "a\nb\u0001";)"},
      // Nothing of the value is read again, even text that looks like a placeholder.
      {"placeholder as value", "__TEMPLATE_os_name__", "__TEMPLATE_window_label__ __RAW_x",
       R"("__TEMPLATE_os_name__" __RAW_x)"},
      {"raw", "main", "f(__RAW_listeners_object_name__)",
       "f(__internal_unstable_listeners_object_id__)"},
      {"several", "w", "[__TEMPLATE_webview_label__,__TEMPLATE_path_delimiter__]",
       R"(["main",":"])"},
      // A prefix without the closing underscores is ordinary text.
      {"not a placeholder", "main", "__TEMPLATE_name_ __TEMPLATE___ __RAW_",
       "__TEMPLATE_name_ __TEMPLATE___ __RAW_"},
  };
  // Only the window label changes per case. That is why "several" expects "main" for the web view
  // label although its own label is "w".
  for (const auto& c : cases) {
    values.window_label = c.label;
    EXPECT_EQ(render_page_template(c.script, values).value(), c.expected) << c.name;
  }
}

// The raw name tried here is one that the invoke-protocol renderer fills, but page templates do
// not know it: each renderer accepts its own set of names.
TEST(PageScripts, ATemplateThatCannotBeRenderedIsAnError) {
  PageValues bad_label = kValues;
  bad_label.window_label = "\xff\xfe";
  const struct {
    const char* name;
    std::string_view script;
    // Held by reference, so the values a case points to must outlive the table.
    const PageValues& values;
    std::string error;
  } cases[] = {
      {"unknown name", "a __TEMPLATE_nope__ b", kValues,
       "__TEMPLATE_nope__: the host has no such value"},
      {"unknown raw name", "__RAW_process_ipc_message_fn__", kValues,
       "__RAW_process_ipc_message_fn__: the host has no such value"},
      {"label not UTF-8", "__TEMPLATE_window_label__", bad_label,
       "__TEMPLATE_window_label__: the value is not UTF-8"},
  };
  for (const auto& c : cases) {
    const auto rendered = render_page_template(c.script, c.values);
    ASSERT_FALSE(rendered) << c.name;
    EXPECT_EQ(rendered.error(), c.error) << c.name;
  }
}

TEST(PageScripts, TheListRunsInItsOrderWithModuleScriptsInTheirOwnScopes) {
  const std::vector<std::string_view> modules = {"/*first*/", "/*second*/ // no line end",
                                                 "x = __TEMPLATE_path_separator__;"};
  const std::vector<std::string_view> global_api = {"/*api 1*/", "/*api 2*/"};
  const std::vector<std::string> own = {"/*own __TEMPLATE_left_as_is__*/"};
  PageValues values = kValues;
  // Different labels reveal a mix-up of window and web view in the metadata script, and the quote
  // shows that the label is escaped.
  values.window_label = "win\"dow";
  values.webview_label = "view";
  const auto list = assemble_page_scripts({.invoke_protocol = "/*invoke protocol*/",
                                           .module_scripts = modules,
                                           .global_api = global_api,
                                           .own_scripts = own},
                                          values);
  ASSERT_TRUE(list) << list.error();
  // Four fixed scripts, three modules, two API scripts and one own script make ten. Stopping here
  // on a mismatch keeps the indexing below within bounds.
  ASSERT_EQ(list->size(), 10u);
  const auto& l = *list;
  EXPECT_EQ(l[0], scripts::internals());
  EXPECT_EQ(l[1], "/*invoke protocol*/");
  EXPECT_NE(l[2].find(R"(currentWindow: { label: "win\"dow" })"), std::string::npos) << l[2];
  EXPECT_NE(l[2].find(R"(currentWebview: { label: "view" })"), std::string::npos) << l[2];
  EXPECT_EQ(l[3], render_core_bundle(values).value());
  EXPECT_EQ(l[4], "(function () {\n/*first*/\n})();\n");
  // The line break before the closing brace matters: without it, the module's trailing line
  // comment would swallow the end of the function.
  EXPECT_EQ(l[5], "(function () {\n/*second*/ // no line end\n})();\n");
  EXPECT_EQ(l[6], "(function () {\nx = \"/\";\n})();\n");
  // API scripts are listed as given, without the function scope that wraps each module.
  EXPECT_EQ(l[7], "/*api 1*/");
  EXPECT_EQ(l[8], "/*api 2*/");
  // The web view's own scripts are not templates.
  EXPECT_EQ(l[9], own[0]);
  // Stops before the API scripts, already compared exactly, and the own script, which keeps its
  // placeholder-like text on purpose.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_FALSE(holds_placeholder(l[i])) << i;
}

TEST(PageScripts, AssemblyFailsOnATemplateThatCannotBeRendered) {
  const std::vector<std::string_view> modules = {"/*fine*/", "__TEMPLATE_unknown__"};
  auto list = assemble_page_scripts({.invoke_protocol = "", .module_scripts = modules}, kValues);
  ASSERT_FALSE(list);
  // Modules are numbered from 1 in the message, so index 1 is reported as 2. The valid first
  // module does not produce a partial list.
  EXPECT_EQ(list.error(), "module script 2: __TEMPLATE_unknown__: the host has no such value");

  PageValues values = kValues;
  values.webview_label = "\xc3";
  // Even with no scripts passed in, the metadata script is rendered, so a bad label alone is
  // enough to fail.
  list = assemble_page_scripts({}, values);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "metadata script: __TEMPLATE_webview_label__: the value is not UTF-8");
}

}  // namespace
}  // namespace vellico::bridge
