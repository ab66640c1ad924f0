#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_platform.h"
#include "tests/support/host_checks.h"

namespace vellico::testing {
namespace {

TEST(FakeHost, PostRunsTasksOnTheLoopThreadInPostingOrder) {
  FakeHost host;
  expect_posted_tasks_run_in_order(host, 7);
}

TEST(FakeHost, WindowsAreRecordedAndLabelsAreUnique) {
  FakeHost host;
  platform::WindowOptions options{.label = "main", .title = "T"};
  auto made = host.create_window(options, {.label = "main", .url = "https://example.test/"});
  ASSERT_TRUE(made);
  EXPECT_EQ(host.window("main"), *made);
  EXPECT_EQ(host.windows().front()->fake_webview().navigations(),
            std::vector<std::string>{"https://example.test/"});
  EXPECT_FALSE(host.create_window(options, {.label = "main"}));
  EXPECT_EQ(host.window("other"), nullptr);
}

}  // namespace
}  // namespace vellico::testing
