// Child processes for tests: start a program with extra environment, capture its standard
// error, wait with a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellico::testing {

struct ExitStatus {
  bool exited = false;  // ended by exit(); `code` holds the exit code
  int code = 0;
  bool signaled = false;  // ended by a signal; `signal` holds it
  int signal = 0;
};

class ChildProcess {
 public:
  // Starts `argv` with the parent's environment plus `env` (which overrides). Standard error
  // goes to a pipe read by stderr_text().
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~ChildProcess();  // kills the child if it is still running

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits for the child to end; nothing if it is still running after `timeout`.
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);

  // SIGKILL, then wait.
  void kill();

  // Everything the child wrote to standard error so far (complete once it has ended).
  std::string stderr_text();

 private:
  void drain_stderr(bool block);

  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  std::string stderr_;
  std::optional<ExitStatus> status_;
};

}  // namespace vellico::testing
