// An opener that records what it was asked instead of opening anything, and answers with the
// error a test sets.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace vellico::testing {

// Both open calls go through note(), while reveal() keeps its groups in a list of its own; the
// relative order of opens and reveals is therefore not recorded. One mutex guards both lists and
// the failure.
class RecordingOpener final : public platform::Opener {
 public:
  struct Open {
    std::string kind;  // "url" or "path"
    std::string target;
    std::optional<std::string> program;
    // Lets tests compare whole lists of opens in one expectation.
    bool operator==(const Open&) const = default;
  };

  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> program) override {
    // The views are copied into strings, since the caller's text may be gone when the test reads
    // the record.
    return note(
        {"url", std::string(url), program ? std::optional<std::string>(*program) : std::nullopt});
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             std::optional<std::string_view> program) override {
    return note(
        {"path", path.string(), program ? std::optional<std::string>(*program) : std::nullopt});
  }
  std::expected<void, std::string> reveal(
      const std::vector<platform::RevealGroup>& groups) override {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so a call that is answered with an error still appears in
    // reveals().
    reveals_.push_back(groups);
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  // Every later call fails with `message`.
  void fail_with(std::string message) {
    // Nothing clears the failure again; a further call only replaces the message.
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }
  std::vector<Open> opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  std::vector<std::vector<platform::RevealGroup>> reveals() const {
    std::lock_guard lock(mutex_);
    return reveals_;
  }

 private:
  std::expected<void, std::string> note(Open open) {
    std::lock_guard lock(mutex_);
    opens_.push_back(std::move(open));
    // Copies the message rather than moving it, so that later calls fail with the same text.
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Open> opens_;
  std::vector<std::vector<platform::RevealGroup>> reveals_;
  std::optional<std::string> failure_;
};

}  // namespace vellico::testing
