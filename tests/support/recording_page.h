// A page sink for tests of code that evaluates scripts in pages: it keeps every script, from
// any thread, in the order it was handed over.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/types.h"

namespace vellico::testing {

class RecordingPage final : public bridge::PageSink {
 public:
  void evaluate_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  // The scripts handed over since the last call.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(scripts_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

}  // namespace vellico::testing
