/*
 * Runs tasks on a fixed set of threads that share one queue guarded by a mutex. Spawn appends a
 * task and wakes one worker, which takes the front task under the lock and runs it unlocked.
 * Shutdown sets the flag and joins; workers leave only once the queue is empty.
 */
#include "runtime/task_pool.h"

#include <algorithm>

#include "runtime/thread_name.h"

namespace vellico::runtime {

TaskPool::TaskPool(std::size_t workers, std::string name) {
  workers = std::max<std::size_t>(workers, 1);
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this, thread_name = name + std::to_string(i)] {
      set_current_thread_name(thread_name);
      work();
    });
  }
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void TaskPool::work() {
  for (;;) {
    // Declared inside the loop so that a finished task and its captures are destroyed before the
    // worker waits again.
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace vellico::runtime
