// Lines the bridge writes to standard error on behalf of requests that any frame can send: each
// byte a request supplied is escaped, and the lines are rate-limited, so a flood of such
// requests costs the UI thread a bounded amount of writing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vellico::bridge {

// Receives one diagnostic line (without its line feed).
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes the line and a line feed to standard error.
[[nodiscard]] DiagnosticSink stderr_sink();

// `bytes` with every byte outside printable ASCII (0x20-0x7E), and the backslash that starts
// an escape, written as \xNN: control characters, C1 controls and UTF-8 sequences alike, so a
// line can neither be split nor steer a terminal.
[[nodiscard]] std::string escape_for_log(std::string_view bytes);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Passes at most `lines_per_window` lines on in each window of time and counts the rest; when
// a later line opens the next window (or this sink goes), one summary line tells how many were
// suppressed. Safe to call from any thread.
class RateLimitedSink {
 public:
  // A few lines show what is happening; a flood of them would only cost the UI thread.
  static constexpr std::size_t kLinesPerWindow = 10;
  static constexpr std::chrono::steady_clock::duration kWindow = std::chrono::seconds(1);

  explicit RateLimitedSink(DiagnosticSink sink, SteadyClock clock = &std::chrono::steady_clock::now,
                           std::size_t lines_per_window = kLinesPerWindow,
                           std::chrono::steady_clock::duration window = kWindow);
  ~RateLimitedSink();
  RateLimitedSink(const RateLimitedSink&) = delete;
  RateLimitedSink& operator=(const RateLimitedSink&) = delete;

  void write(std::string_view line);

 private:
  void write_summary();  // with mutex_ held

  std::mutex mutex_;
  DiagnosticSink sink_;
  SteadyClock clock_;
  std::size_t lines_per_window_;
  std::chrono::steady_clock::duration window_;
  bool window_open_ = false;
  std::chrono::steady_clock::time_point window_start_{};
  std::size_t written_ = 0;
  std::size_t suppressed_ = 0;
};

}  // namespace vellico::bridge
