// The per-web-view script queue: scripts queued before a flush go out joined, in order, and a
// large script is never copied into a joined one.
#include "shell/script_queue.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace vellico::shell {
namespace {

TEST(JoinScripts, JoinsRunsOfSmallScriptsAndLeavesLargeOnesAlone) {
  const std::string large(kJoinedScriptLimit, 'x');
  const std::string almost(kJoinedScriptLimit - 1, 'y');
  const auto batches = join_scripts({"a()", "b() // comment", large, "c()", almost});
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0],
            "try {\na()\n} catch (e) { queueMicrotask(() => { throw e; }); }\n"
            "try {\nb() // comment\n} catch (e) { queueMicrotask(() => { throw e; }); }\n");
  EXPECT_EQ(batches[1], large);
  EXPECT_TRUE(batches[2].starts_with("try {\nc()\n}"));
  EXPECT_NE(batches[2].find(almost), std::string::npos);
  // A single script goes as it is.
  EXPECT_EQ(join_scripts({"only()"}), std::vector<std::string>{"only()"});
  EXPECT_TRUE(join_scripts({}).empty());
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
