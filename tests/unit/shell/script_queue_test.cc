// The per-web-view script queue: scripts queued before a flush go out joined, in order, and a
// large script is never copied into a joined one.
#include "shell/script_queue.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "tests/support/fake_platform.h"

namespace vellico::shell {
namespace {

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
  const auto context = std::unique_ptr<JSCContext, decltype(&g_object_unref)>(jsc_context_new(),
                                                                              &g_object_unref);
  const auto evaluate = [&](const std::string& script) {
    const auto value = std::unique_ptr<JSCValue, decltype(&g_object_unref)>(
        jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())),
        &g_object_unref);
    JSCException* exception = jsc_context_get_exception(context.get());
    EXPECT_EQ(exception, nullptr) << jsc_exception_get_message(exception) << "\n" << script;
    jsc_context_clear_exception(context.get());
    gchar* text = jsc_value_to_string(value.get());
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  };
  // The engine here runs no microtasks: the stand-in runs the task at once and keeps what the
  // task throws.
  evaluate("var ran = []; var rethrown = [];"
           "globalThis.queueMicrotask = (task) => {"
           "  try { task(); } catch (e) { rethrown.push(e.message); } };");
  const auto joined = join_scripts({"ran.push(1)", "throw new Error('first')", "ran.push(2) // two",
                                    "let own = 3; ran.push(own)", "null.boom"});
  ASSERT_EQ(joined.size(), 1u);
  evaluate(joined[0]);
  evaluate(joined[0]);
  EXPECT_EQ(evaluate("JSON.stringify([ran, rethrown.map((m) => m.startsWith('null') ? 'null' : m),"
                     " typeof __bridgeRethrow, typeof own])"),
            R"([[1,2,3,1,2,3],["first","null","first","null"],"undefined","undefined"])");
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
    queue->evaluate_in_document("b", "three()");
    queue->evaluate_script("four()");
    host.post([&host] { host.quit(0); });
  });
  ASSERT_NE(window, nullptr);
  const auto& evaluated = window->fake_webview().evaluated();
  ASSERT_EQ(evaluated.size(), 3u);
  EXPECT_EQ(evaluated[0],
            bridge::PageSink::document_guarded("a", join_scripts({"one()", "two()"})[0]));
  EXPECT_EQ(evaluated[1], bridge::PageSink::document_guarded("b", "three()"));
  // A script for no document in particular runs in whatever document is there.
  EXPECT_EQ(evaluated[2], "four()");
}

}  // namespace
}  // namespace vellico::shell
