#include "runtime/runtime.h"

#include <algorithm>
#include <thread>

namespace vellico::runtime {
namespace {

std::size_t default_workers() {
  // Command work is short and never waits on the network, so one thread per core is enough;
  // two at least, so one slow command cannot hold up every other.
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(Options options)
    : tasks_(options.workers != 0 ? options.workers : default_workers(), "vellico-task"),
      blocking_(std::move(options.blocking)) {}

void Runtime::shutdown() {
  blocking_.shutdown();
  tasks_.shutdown();
}

Runtime& Runtime::shared() {
  // Never destroyed: detached tasks may still run while static destructors do.
  static Runtime* const runtime = new Runtime(Options{});
  return *runtime;
}

}  // namespace vellico::runtime
