// The per-web-view script queue: scripts queued before a flush go out joined, in order, and a
// large script is never copied into a joined one.
#include "shell/script_queue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/callback_script.h"
#include "bridge/page_scripts.h"
#include "tests/support/fake_platform.h"

namespace vellico::shell {
namespace {

// A script engine of the page's kind, without a page. It runs no microtasks: its stand-in for
// queueMicrotask runs the task at once and keeps what the task throws in `rethrown`; `ran`
// is there for the scripts to record what they did.
class Engine {
 public:
  Engine() {
    evaluate(
        "var ran = []; var rethrown = [];"
        "globalThis.queueMicrotask = (task) => {"
        "  try { task(); } catch (e) { rethrown.push(e.message); } };");
  }

  // The value of `script` as a string; an exception fails the test.
  std::string evaluate(std::string_view script) const {
    const auto value = std::unique_ptr<JSCValue, decltype(&g_object_unref)>(
        jsc_context_evaluate(context_.get(), script.data(), static_cast<gssize>(script.size())),
        &g_object_unref);
    JSCException* exception = jsc_context_get_exception(context_.get());
    EXPECT_EQ(exception, nullptr) << jsc_exception_get_message(exception) << "\n" << script;
    jsc_context_clear_exception(context_.get());
    gchar* text = jsc_value_to_string(value.get());
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  }

 private:
  std::unique_ptr<JSCContext, decltype(&g_object_unref)> context_{jsc_context_new(),
                                                                  &g_object_unref};
};

TEST(JoinScripts, JoinsRunsOfSmallScriptsAndLeavesLargeOnesAlone) {
  const std::string large(kJoinedScriptLimit, 'x');
  const std::string almost(kJoinedScriptLimit - 1, 'y');
  const auto batches = join_scripts({"a()", "b() // comment", large, "c()", almost});
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0],
            "{\nconst __bridgeRethrow = (e) => { queueMicrotask(() => { throw e; }); };\n"
            "try {\na()\n} catch (e) { __bridgeRethrow(e); }\n"
            "try {\nb() // comment\n} catch (e) { __bridgeRethrow(e); }\n"
            "}\n");
  EXPECT_EQ(batches[1], large);
  EXPECT_NE(batches[2].find("try {\nc()\n}"), std::string::npos);
  EXPECT_NE(batches[2].find(almost), std::string::npos);
  // A single script goes as it is.
  EXPECT_EQ(join_scripts({"only()"}), std::vector<std::string>{"only()"});
  EXPECT_TRUE(join_scripts({}).empty());
}

// The joined script in a real engine: every script runs in order, one that throws has its error
// handed to queueMicrotask (which re-throws it to the page's handlers) without stopping the
// ones after it, and the same page can evaluate joined scripts again and again.
TEST(JoinScripts, AThrowingScriptIsReportedAndTheOthersStillRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // This checks the text the queue writes, not our memory handling; and the engine, built
  // without the sanitizers, keeps objects the leak checker cannot see and calls this program's
  // instrumented shared_ptr code with its own objects, which the type check misreads.
  GTEST_SKIP() << "JavaScriptCore is not built for the sanitizers";
#endif
  const Engine engine;
  const auto evaluate = [&](std::string_view script) { return engine.evaluate(script); };
  const auto joined = join_scripts({"ran.push(1)", "throw new Error('first')", "ran.push(2) // two",
                                    "let own = 3; ran.push(own)", "null.boom"});
  ASSERT_EQ(joined.size(), 1u);
  evaluate(joined[0]);
  evaluate(joined[0]);
  EXPECT_EQ(evaluate("JSON.stringify([ran, rethrown.map((m) => m.startsWith('null') ? 'null' : m),"
                     " typeof __bridgeRethrow, typeof own])"),
            R"([[1,2,3,1,2,3],["first","null","first","null"],"undefined","undefined"])");
}

// For a document, runs of answers become one call each and runs of other scripts one guarded
// joined script each, in the order queued; for no document, answers are callback scripts joined
// with the other scripts.
TEST(BatchScripts, AnswersForADocumentGoAsOneCallPerRun) {
  using bridge::CallbackAnswer;
  const auto answers = [](std::string_view document, std::vector<CallbackAnswer> list) {
    return bridge::document_callbacks_script(document, list);
  };
  const auto guarded = [](std::string_view script) {
    return bridge::PageSink::document_guarded("d", script);
  };
  const std::string large(kJoinedScriptLimit, '1');
  const std::string almost(kJoinedScriptLimit - 1, '2');
  const struct {
    std::string document;
    std::vector<PageScript> scripts;
    std::vector<std::string> expected;
  } kCases[] = {
      {"d",
       {{1, "true"}, {2, "[1]"}, {std::nullopt, "a()"}, {std::nullopt, "b()"}, {3, "null"}},
       {answers("d", {{1, "true"}, {2, "[1]"}}), guarded(join_scripts({"a()", "b()"})[0]),
        answers("d", {{3, "null"}})}},
      // A large answer goes alone; one just under the limit joins the others.
      {"d",
       {{1, "0"}, {2, large}, {3, almost}, {4, "4"}},
       {answers("d", {{1, "0"}}), answers("d", {{2, large}}),
        answers("d", {{3, almost}, {4, "4"}})}},
      {"",
       {{1, "true"}, {std::nullopt, "a()"}},
       join_scripts({bridge::callback_script(1, "true"), "a()"})},
      {"d", {}, {}},
  };
  for (const auto& c : kCases) {
    const auto batches = batch_scripts(c.document, c.scripts);
    ASSERT_EQ(batches.size(), c.expected.size());
    for (std::size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(batches[i], c.expected[i]) << i;
  }
}

// A batch of answers in a real engine, with the page's own internals and callback registry:
// every callback runs in order with its data, one that throws has its error re-thrown in a
// microtask without stopping the others, and a batch for another document runs nothing.
TEST(BatchScripts, AnswersRunInTheirDocumentAndAThrowingCallbackStopsNoOther) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "JavaScriptCore is not built for the sanitizers";
#endif
  const Engine engine;
  const auto evaluate = [&](std::string_view script) { return engine.evaluate(script); };
  // What the page's engine has besides: a window and random values.
  evaluate(
      "var window = globalThis; globalThis.crypto = { getRandomValues: (a) => {"
      "  for (let i = 0; i < a.length; i++) a[i] = Math.floor(Math.random() * 2 ** 32);"
      "  return a; } };");
  const bridge::PageValues values{.os_name = "linux", .protocol_scheme = "http"};
  evaluate(bridge::scripts::internals());
  evaluate(bridge::render_page_template(bridge::scripts::core(), values).value());
  const std::string document = evaluate("window.__BRIDGE_INTERNALS__.documentId");
  ASSERT_EQ(document.size(), 32u);
  const auto id = [&](std::string_view callback) {
    return static_cast<std::uint32_t>(std::stoul(
        evaluate(fmt::format("window.__BRIDGE_INTERNALS__.transformCallback({})", callback))));
  };
  const std::uint32_t push = id("(d) => ran.push(JSON.stringify(d))");
  const std::uint32_t boom = id("() => { throw new Error('boom'); }");

  const std::string large_json =
      R"({"k":")" + std::string(bridge::kJsonParseThreshold, 'x') + R"(","q":"it's \\"})";
  const auto batches = batch_scripts(
      document, {{push, "[1,{\"a\":null}]"},
                 {boom, "0"},
                 {push, bridge::callback_data_expression(large_json)},
                 {push, bridge::bytes_as_json_array(std::vector<std::uint8_t>{0, 255})},
                 {std::nullopt, "ran.push('script')"},
                 {push, "\"last\""}});
  ASSERT_EQ(batches.size(), 3u);
  for (const auto& batch : batches) evaluate(batch);
  // Nothing runs in another document.
  for (const auto& batch : batch_scripts("0123", {{push, "1"}, {std::nullopt, "ran.push(2)"}})) {
    evaluate(batch);
  }
  EXPECT_EQ(evaluate("JSON.stringify([ran.length, ran[1] === JSON.stringify(JSON.parse(" +
                     bridge::lossy_json_string(large_json) + ")), rethrown])"),
            R"([5,true,["boom"]])");
  EXPECT_EQ(evaluate("JSON.stringify([ran[0], ran[2], ran[3], ran[4]])"),
            R"(["[1,{\"a\":null}]","[0,255]","script","\"last\""])");
}

TEST(ScriptQueue, ScriptsQueuedBeforeTheFlushGoOutTogetherInOrder) {
  testing::FakeHost host;
  ScriptQueues queues(host);
  testing::FakeWindow* window = nullptr;
  host.run([&] {
    auto created = host.create_window({.label = "main"}, {.label = "main"});
    ASSERT_TRUE(created.has_value());
    window = static_cast<testing::FakeWindow*>(*created);
    auto queue = queues.of("main");
    EXPECT_EQ(queue, queues.of("main"));
    queue->evaluate_script("one()");
    queue->evaluate_script("two()");
    // Queued for a web view that does not exist: dropped at the flush.
    queues.of("gone")->evaluate_script("lost()");
    host.post([&host, queue] {
      // The first flush has run; this script starts a new one.
      queue->evaluate_script("three()");
      host.post([&] { host.quit(0); });
    });
  });
  ASSERT_NE(window, nullptr);
  const auto& evaluated = static_cast<testing::FakeWebView&>(window->webview()).evaluated();
  ASSERT_EQ(evaluated.size(), 2u);
  EXPECT_LT(evaluated[0].find("one()"), evaluated[0].find("two()"));
  EXPECT_EQ(evaluated[1], "three()");
}

TEST(ScriptQueue, EachRunOfOneDocumentsScriptsIsTestedForItsDocumentOnce) {
  testing::FakeHost host;
  ScriptQueues queues(host);
  testing::FakeWindow* window = nullptr;
  host.run([&] {
    window = static_cast<testing::FakeWindow*>(
        host.create_window({.label = "main"}, {.label = "main"}).value());
    auto queue = queues.of("main");
    queue->evaluate_in_document("a", "one()");
    queue->evaluate_in_document("a", "two()");
    queue->run_callback_in_document("a", 5, "null");
    queue->evaluate_in_document("b", "three()");
    queue->run_callback(6, "[6]");
    queue->evaluate_script("four()");
    host.post([&host] { host.quit(0); });
  });
  ASSERT_NE(window, nullptr);
  const auto& evaluated = window->fake_webview().evaluated();
  const bridge::CallbackAnswer five{5, "null"};
  EXPECT_EQ(evaluated,
            (std::vector<std::string>{
                bridge::PageSink::document_guarded("a", join_scripts({"one()", "two()"})[0]),
                bridge::document_callbacks_script("a", {&five, 1}),
                bridge::PageSink::document_guarded("b", "three()"),
                // Scripts for no document in particular run in whatever document is there.
                join_scripts({bridge::callback_script(6, "[6]"), "four()"})[0]}));
}

}  // namespace
}  // namespace vellico::shell
