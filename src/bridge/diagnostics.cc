/*
 * Writes diagnostic lines to standard error, escapes request bytes for them and limits how many
 * pass per window of time. Window state is guarded by one mutex, and lines over the limit are only
 * counted.
 */
#include "bridge/diagnostics.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace vellico::bridge {

DiagnosticSink stderr_sink() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  };
}

std::string escape_for_log(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Escaping the backslash keeps the result unambiguous: a line feed becomes \x0a, while a
    // literal backslash followed by n becomes \x5cn.
    if (byte < 0x20 || byte > 0x7E || byte == '\\') {
      shown += fmt::format("\\x{:02x}", byte);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

RateLimitedSink::RateLimitedSink(DiagnosticSink sink, SteadyClock clock,
                                 std::size_t lines_per_window,
                                 std::chrono::steady_clock::duration window)
    : sink_(sink ? std::move(sink) : stderr_sink()),
      clock_(std::move(clock)),
      lines_per_window_(lines_per_window),
      window_(window) {}

RateLimitedSink::~RateLimitedSink() {
  std::lock_guard lock(mutex_);
  write_summary();
}

void RateLimitedSink::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // No timer closes a window, so the summary waits for a later write or the destructor.
  if (window_open_ && now - window_start_ >= window_) {
    write_summary();
    window_open_ = false;
  }
  if (!window_open_) {
    window_open_ = true;
    window_start_ = now;
    written_ = 0;
  }
  if (written_ < lines_per_window_) {
    ++written_;
    // The sink runs with `mutex_` held, so it must not call write() on this same object.
    sink_(line);
  } else {
    ++suppressed_;
  }
}

void RateLimitedSink::write_summary() {
  if (suppressed_ == 0) return;
  sink_(fmt::format("... {} similar line{} suppressed", suppressed_, suppressed_ == 1 ? "" : "s"));
  suppressed_ = 0;
}

}  // namespace vellico::bridge
