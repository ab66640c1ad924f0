/*
 * Puts a host's loop under load from four threads, each posting 2000 numbered tasks, and judges
 * the host by the order in which those tasks ran.
 */
#include "tests/support/host_checks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vellico::testing {

void expect_posted_tasks_run_in_order(platform::Host& host, int exit_code) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<int> order;
  bool all_on_ui = true;
  std::vector<std::thread> posters;
  std::thread closer;
  const int code = host.run([&] {
    EXPECT_TRUE(host.on_ui_thread());
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        EXPECT_FALSE(host.on_ui_thread());
        for (int i = 0; i < kPerThread; ++i) {
          host.post([&, value = t * kPerThread + i] {
            // Only tasks touch all_on_ui and order until run() returns, so they need no lock as
            // long as the host runs every task on one thread.
            all_on_ui = all_on_ui && host.on_ui_thread();
            order.push_back(value);
          });
        }
      });
    }
    closer = std::thread([&] {
      for (auto& p : posters) p.join();
      host.quit(exit_code);  // posted after every task above, so it runs after them
    });
  });
  closer.join();
  EXPECT_EQ(code, exit_code);
  EXPECT_TRUE(all_on_ui);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> last(kThreads, -1);
  for (int value : order) {
    // The value names its thread: 4005 is task 5 of thread 2, since 4005 / 2000 is 2. Starting at
    // -1 lets value 0 pass, and a task that ran twice fails.
    EXPECT_GT(value, last[value / kPerThread]);
    last[value / kPerThread] = value;
  }
}

}  // namespace vellico::testing
