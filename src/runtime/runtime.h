// The process's shared asynchronous runtime: one task pool for command work and one
// blocking pool, started on first use.
#pragma once

#include "runtime/blocking_pool.h"
#include "runtime/task_pool.h"

namespace vellico::runtime {

class Runtime {
 public:
  struct Options {
    std::size_t workers = 0;  // 0: one per hardware thread, at least 2
    BlockingPool::Options blocking{};
  };

  explicit Runtime(Options options);

  TaskPool& tasks() { return tasks_; }
  BlockingPool& blocking() { return blocking_; }

  // Finishes queued work and joins every thread; blocking work first, since command tasks may
  // wait on it.
  void shutdown();

  // The process-wide runtime, started by the first call.
  static Runtime& shared();

 private:
  TaskPool tasks_;
  BlockingPool blocking_;
};

}  // namespace vellico::runtime
