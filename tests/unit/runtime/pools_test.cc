#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "runtime/blocking_pool.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "tests/support/latch.h"

namespace vellico::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsEveryTaskOnItsWorkers) {
  TaskPool pool(3, "test-task");
  EXPECT_EQ(pool.worker_count(), 3u);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> sum = 0;
  test::Latch done(100);
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(pool.spawn([&, i] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      sum += i;
      done.count_down();
    }));
  }
  done.wait();
  EXPECT_EQ(sum, 5050);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_LE(threads.size(), 3u);
}

TEST(TaskPool, ShutdownRunsQueuedTasksJoinsAndRefusesNewOnes) {
  TaskPool pool(1, "test-task");
  test::Latch release(1);
  std::atomic<int> ran = 0;
  pool.spawn([&] { release.wait(); ++ran; });
  for (int i = 0; i < 10; ++i) pool.spawn([&] { ++ran; });
  std::thread closer([&] { pool.shutdown(); });
  release.count_down();
  closer.join();
  EXPECT_EQ(ran, 11);  // nothing queued was lost
  EXPECT_FALSE(pool.spawn([&] { ++ran; }));
  EXPECT_EQ(ran, 11);
}

TEST(BlockingPool, GrowsWhileTasksBlock) {
  BlockingPool pool({.max_threads = 8, .idle_timeout = 10s, .name = "test-block"});
  EXPECT_EQ(pool.thread_count(), 0u);  // no thread before the first task
  // Five tasks that can only finish together: a fixed pool smaller than five would deadlock.
  test::Latch all_running(6);
  for (int i = 0; i < 5; ++i) {
    pool.spawn([&] { all_running.arrive_and_wait(); });
  }
  all_running.arrive_and_wait();
  EXPECT_GE(pool.thread_count(), 5u);
  pool.shutdown();
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(BlockingPool, ReusesIdleThreadsAndRetiresThemAfterTheTimeout) {
  BlockingPool pool({.max_threads = 8, .idle_timeout = 50ms, .name = "test-block"});
  for (int i = 0; i < 20; ++i) {
    test::Latch done(1);
    pool.spawn([&] { done.count_down(); });
    done.wait();
  }
  // Sequential work reuses threads instead of piling them up. A worker whose task has just
  // counted down may not be waiting again when the next task arrives, so a loaded machine
  // (tests under wine run four at once) can start a few more than one; one per task is the fault.
  EXPECT_LE(pool.thread_count(), 10u);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pool.thread_count(), 0u);
  // A retired pool starts a thread again on demand.
  test::Latch again(1);
  EXPECT_TRUE(pool.spawn([&] { again.count_down(); }));
  again.wait();
}

TEST(BlockingPool, BoundedPoolQueuesExtraWorkAndShutdownFinishesIt) {
  BlockingPool pool({.max_threads = 2, .idle_timeout = 10s, .name = "test-block"});
  std::atomic<int> ran = 0;
  for (int i = 0; i < 50; ++i) pool.spawn([&] { std::this_thread::sleep_for(1ms); ++ran; });
  EXPECT_LE(pool.thread_count(), 2u);
  pool.shutdown();
  EXPECT_EQ(ran, 50);
  EXPECT_FALSE(pool.spawn([] {}));
}

TEST(Runtime, SharedRuntimeIsStartedOnceAndRunsWork) {
  Runtime& a = Runtime::shared();
  Runtime& b = Runtime::shared();
  EXPECT_EQ(&a, &b);
  EXPECT_GE(a.tasks().worker_count(), 2u);
  test::Latch done(2);
  a.tasks().spawn([&] { done.count_down(); });
  a.blocking().spawn([&] { done.count_down(); });
  done.wait();
}

}  // namespace
}  // namespace vellico::runtime
