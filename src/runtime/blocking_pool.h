// A pool that grows on demand for calls that must block (a dialog waiting for the user, file
// writes, asking the file manager). Idle threads retire after a while, so the pool costs
// nothing when unused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/task.h"

namespace vellico::runtime {

class BlockingPool {
 public:
  struct Options {
    // Upper bound on threads; tasks beyond it wait in the queue.
    std::size_t max_threads = 64;
    // How long a thread with nothing to do stays before it ends.
    std::chrono::milliseconds idle_timeout{10'000};
    std::string name = "vellico-block";
  };

  explicit BlockingPool(Options options);
  ~BlockingPool();  // shutdown()

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `task` on an idle thread, or a new one when none is idle and the bound allows.
  // Returns false, dropping the task, once shutdown has begun.
  bool spawn(Task task);

  // Refuses new tasks, lets queued and running tasks finish, joins every thread. Idempotent.
  void shutdown();

  // Threads currently alive (running a task or idle).
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void work(std::size_t slot);
  void reap_finished_locked(std::vector<std::thread>& out);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;
  std::size_t next_index_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  // Threads that retired and wait to be joined by the next spawn or by shutdown.
  std::vector<std::thread::id> finished_;
};

}  // namespace vellico::runtime
