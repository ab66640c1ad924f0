/*
 * Runs each start-up path that ends the process in a separate child program, because an abort here
 * would take the whole test run with it. The path's name is the child's argument, and its exit
 * status and standard error come back together for the tests to compare. Page address resolution
 * needs no child and is called directly.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/process.h"

namespace vellico::shell {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  testing::ExitStatus status;
  std::string stderr_text;
};

Outcome run_child(const std::string& which) {
  testing::ChildProcess child({STARTUP_CHILD, which});
  const auto status = child.wait(30s);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(status) << which << " did not end";
  return {status.value_or(testing::ExitStatus{}), child.stderr_text()};
}

// abort() ends a process by signal, not by exit code, so the signal fields are what tell it from
// an ordinary failure.
bool aborted(const testing::ExitStatus& s) {
  return s.signaled && s.signal == SIGABRT;
}

TEST(Startup, FatalPathsEndTheProcessWithTheirMessages) {
  const struct {
    const char* which;
    std::string expected_stderr_end;
    bool abnormal;  // abnormal termination; otherwise exit code 101
  } cases[] = {
      {"reserved-core", "valid plugin: module name `core` is reserved\n", true},
      {"reserved-bridge", "valid plugin: module name `bridge` is reserved\n", true},
      {"context-error", "bad table\nthe generated Bridge Context panicked during creation\n",
       false},
      {"context-throws", "thrown\nthe generated Bridge Context panicked during creation\n", false},
      {"host-error", "failed to start Vellico desktop: cannot open the display\n", true},
      {"window-error", "Failed to setup app: a window labelled `main` already exists\n", true},
      {"template-error",
       "Failed to setup app: module script 6: __TEMPLATE_nothing__: the host has no such value\n",
       true},
  };
  for (const auto& c : cases) {
    const auto outcome = run_child(c.which);
    // Just the end of the output is compared, so lines written before the fatal message do not
    // matter.
    EXPECT_TRUE(outcome.stderr_text.ends_with(c.expected_stderr_end))
        << c.which << " wrote: " << outcome.stderr_text;
    if (c.abnormal) {
      EXPECT_TRUE(aborted(outcome.status)) << c.which;
    } else {
      EXPECT_TRUE(outcome.status.exited) << c.which;
      EXPECT_EQ(outcome.status.code, kContextFailureExitCode) << c.which;
    }
  }
}

TEST(Startup, ThreadCreationFailureIsFatal) {
  const auto outcome = run_child("context-no-memory");
  EXPECT_TRUE(aborted(outcome.status));
  EXPECT_NE(outcome.stderr_text.find("unable to create thread with 8MiB stack: "),
            std::string::npos)
      << outcome.stderr_text;
}

TEST(Startup, ContextIsBuiltOnANamedThreadWithAnEightMebibyteStack) {
  const auto outcome = run_child("context-thread");
  EXPECT_TRUE(outcome.status.exited && outcome.status.code == 0) << outcome.stderr_text;
  // Linux keeps the first 15 bytes of the name.
  const auto bar = outcome.stderr_text.find('|');
  // Without the bar, bar + 1 would wrap to 0 and std::stoul would throw on the thread name.
  ASSERT_NE(bar, std::string::npos) << outcome.stderr_text;
  EXPECT_EQ(outcome.stderr_text.substr(0, bar), "generated bridg");
  // At least, not exactly: the system may give a thread more stack than was asked for. std::stoul
  // stops at the trailing newline.
  EXPECT_GE(std::stoul(outcome.stderr_text.substr(bar + 1)), kContextThreadStackBytes);
}

TEST(PageAddress, IndexHtmlIsTheOriginItselfAndUrlsStayAsTheyAre) {
  AppManifest manifest;
  manifest.frontend_origin = "https://app.vellico.io/";
  EXPECT_EQ(resolve_page_address(manifest, AppPath{"index.html"}).value(),
            "https://app.vellico.io/");
  EXPECT_EQ(resolve_page_address(manifest, ExternalUrl{"https://other.test/x"}).value(),
            "https://other.test/x");
  // Other paths are joined by the URL rules.
  const struct {
    const char* path;
    const char* expected;
  } joins[] = {
      {"settings.html", "https://app.vellico.io/settings.html"},
      {"/a/../b c.html?x#y", "https://app.vellico.io/b%20c.html?x#y"},
      {"sub/index.html", "https://app.vellico.io/sub/index.html"},
  };
  // In the second entry the leading slash restarts at the root, "a/.." cancels out, the space
  // becomes %20, and the query and fragment are kept.
  for (const auto& j : joins) {
    EXPECT_EQ(resolve_page_address(manifest, AppPath{j.path}).value(), j.expected) << j.path;
  }
  // The trailing slash matters: without it, joining p.html by the URL rules would replace "base"
  // instead of going below it.
  manifest.frontend_origin = "https://app.vellico.io/base/";
  EXPECT_EQ(resolve_page_address(manifest, AppPath{"index.html"}).value(),
            "https://app.vellico.io/base/");
  EXPECT_EQ(resolve_page_address(manifest, AppPath{"p.html"}).value(),
            "https://app.vellico.io/base/p.html");
  // No frontend origin: the host's own content address is the base.
  manifest.frontend_origin.clear();
  EXPECT_EQ(resolve_page_address(manifest, AppPath{"index.html"}).value(),
            "http://bridge.localhost");
  EXPECT_EQ(resolve_page_address(manifest, AppPath{"x.html"}).value(),
            "http://bridge.localhost/x.html");
  manifest.frontend_origin = "not a url";
  // A base that does not parse comes back as an error, not as a half-joined address.
  EXPECT_FALSE(resolve_page_address(manifest, AppPath{"x.html"}));
}

}  // namespace
}  // namespace vellico::shell
