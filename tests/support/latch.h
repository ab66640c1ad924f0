// A single-use countdown for tests, on a mutex and a condition variable. std::latch and
// std::barrier lose wake-ups in GCC 12's libstdc++ for Windows, which has no futex and falls
// back to its own atomic-wait table (a waiter can sleep forever; seen under wine), and the
// runtime's tests also run there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vellico::test {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down(std::ptrdiff_t n = 1) {
    std::lock_guard lock(mutex_);
    count_ -= n;
    if (count_ <= 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ <= 0; });
  }
  void arrive_and_wait() {
    count_down();
    wait();
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;
};

}  // namespace vellico::test
