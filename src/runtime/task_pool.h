// A fixed set of worker threads for command work. Tasks must not block on the network or
// on the user; blocking calls go to the BlockingPool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/task.h"

namespace vellico::runtime {

class TaskPool {
 public:
  // Starts `workers` threads (at least one), named `name` followed by their index.
  TaskPool(std::size_t workers, std::string name);
  ~TaskPool();  // shutdown()

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; tasks start in the order they were spawned. Returns false, and drops the
  // task, once shutdown has begun.
  bool spawn(Task task);

  // Refuses new tasks, runs every task already queued, then joins the workers. Idempotent.
  // Must not be called from one of this pool's own workers.
  void shutdown();

  [[nodiscard]] std::size_t worker_count() const { return workers_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vellico::runtime
