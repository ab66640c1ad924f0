// The GTK host's event loop: tasks posted from any thread run on the UI thread in order.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/host.h"

namespace vellico::platform {
namespace {

TEST(GtkHost, PostedTasksRunOnTheUiThreadInPostingOrder) {
  auto host = make_host({.app_identifier = "com.vellico.test"});  // ephemeral website data
  ASSERT_TRUE(host) << host.error();
  Host& h = **host;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<int> order;
  bool all_on_ui = true;
  std::vector<std::thread> posters;
  const int code = h.run([&] {
    EXPECT_TRUE(h.on_ui_thread());
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          h.post([&, value = t * kPerThread + i] {
            all_on_ui = all_on_ui && h.on_ui_thread();
            order.push_back(value);
          });
        }
      });
    }
    std::thread([&] {
      for (auto& p : posters) p.join();
      h.quit(3);  // posted after every task above, so it runs after them
    }).detach();
  });
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(all_on_ui);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> last(kThreads, -1);
  for (int value : order) {
    EXPECT_GT(value, last[value / kPerThread]);
    last[value / kPerThread] = value;
  }
}

}  // namespace
}  // namespace vellico::platform
