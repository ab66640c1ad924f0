/*
 * Runs blocking tasks on threads that are added as the queue outgrows the idle ones and that end
 * after an idle timeout. Spawn queues a task and may start a thread; each thread loops in work(),
 * taking tasks under the lock and running them outside it. A retiring thread cannot join itself,
 * so it leaves its id for a later spawn to join.
 */
#include "runtime/blocking_pool.h"

#include <algorithm>

#include "runtime/thread_name.h"

namespace vellico::runtime {

BlockingPool::BlockingPool(Options options) : options_(std::move(options)) {
  options_.max_threads = std::max<std::size_t>(options_.max_threads, 1);
}

BlockingPool::~BlockingPool() { shutdown(); }

bool BlockingPool::spawn(Task task) {
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    reap_finished_locked(retired);
    queue_.push_back(std::move(task));
    // A notified thread counts as idle until it has the lock again, so the queue length matters
    // too. With one idle thread, a first spawn gives 1 < 1 and starts none; a second before it
    // wakes gives 1 < 2 and starts one.
    if (idle_ < queue_.size() && alive_ < options_.max_threads) {
      ++alive_;
      const std::size_t index = next_index_++;
      threads_.emplace_back([this, index] { work(index); });
    }
  }
  ready_.notify_one();
  // Retired threads have left work() already; joining them here is immediate.
  for (auto& t : retired) t.join();
  return true;
}

void BlockingPool::reap_finished_locked(std::vector<std::thread>& out) {
  for (const auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      out.push_back(std::move(*it));
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void BlockingPool::shutdown() {
  std::vector<std::thread> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Handles are taken under the lock but joined after it is released, because workers need the
    // mutex to drain the queue and leave.
    all = std::move(threads_);
    threads_.clear();
    finished_.clear();
  }
  ready_.notify_all();
  for (auto& t : all) {
    if (t.joinable()) t.join();
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

void BlockingPool::work(std::size_t slot) {
  set_current_thread_name(options_.name + std::to_string(slot));
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woke = ready_.wait_for(lock, options_.idle_timeout,
                                      [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      if (stopping_ || !woke) break;  // shut down, or idle too long
      continue;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lock.lock();
  }
  --alive_;
  // Once stopping, shutdown joins through the handles it took, so no id is needed.
  if (!stopping_) finished_.push_back(std::this_thread::get_id());
}

}  // namespace vellico::runtime
