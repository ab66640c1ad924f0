#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/fake_platform.h"

namespace vellico::testing {
namespace {

TEST(FakeHost, PostRunsTasksOnTheLoopThreadInPostingOrder) {
  FakeHost host;
  std::vector<int> order;
  std::thread::id loop_thread;
  bool all_on_ui = true;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> posters;
  const int code = host.run([&] {
    loop_thread = std::this_thread::get_id();
    EXPECT_TRUE(host.on_ui_thread());
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        EXPECT_FALSE(host.on_ui_thread());
        for (int i = 0; i < kPerThread; ++i) {
          host.post([&, value = t * kPerThread + i] {
            all_on_ui = all_on_ui && host.on_ui_thread();
            order.push_back(value);
          });
        }
      });
    }
    std::thread([&] {
      for (auto& p : posters) p.join();
      host.quit(7);  // queued after every task above
    }).detach();
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(all_on_ui);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // Tasks of each poster ran in the order that poster posted them.
  std::vector<int> last(kThreads, -1);
  for (int value : order) {
    const int t = value / kPerThread;
    EXPECT_GT(value, last[t]);
    last[t] = value;
  }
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
