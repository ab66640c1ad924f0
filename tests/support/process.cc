/*
 * Runs a program as a child process, captures its standard error through a pipe and reports how it
 * ended. wait() alternates between emptying the pipe and asking for the exit status, which it
 * stores once the child is reaped; later calls to wait() and kill() rely on that stored status.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace vellico::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Entries from `env` win over inherited ones of the same name.
  for (auto& [key, value] : env) merged[key] = value;
  std::vector<std::string> env_strings;
  for (auto& [key, value] : merged) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after env_strings is complete, because growing the vector moves its
  // strings and would leave earlier pointers dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of other spawned programs; the dup2 copy on the child's
  // standard error does not inherit the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  stderr_fd_ = pipe_fds[0];
  if (rc != 0) throw std::runtime_error("posix_spawn failed for " + argv[0]);
}

ChildProcess::~ChildProcess() {
  if (!status_) kill();
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void ChildProcess::drain_stderr(bool block) {
  char buffer[4096];
  for (;;) {
    pollfd p{stderr_fd_, POLLIN, 0};
    if (::poll(&p, 1, block ? 1000 : 0) <= 0) return;
    const ssize_t n = ::read(stderr_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    stderr_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Emptied on every round, since a child that fills the pipe would block in its write and never
    // exit.
    drain_stderr(false);
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      ExitStatus status;
      status.exited = WIFEXITED(raw);
      // A child that calls exit(3) gives exited with code 3; one ended by SIGKILL gives signaled
      // with signal 9 and code 0.
      status.code = status.exited ? WEXITSTATUS(raw) : 0;
      status.signaled = WIFSIGNALED(raw);
      status.signal = status.signaled ? WTERMSIG(raw) : 0;
      status_ = status;
      // Collects what was written just before the exit, up to end of file, or until the pipe stays
      // silent for a second because another process still holds it open.
      drain_stderr(true);
      return status_;
    }
    // Checked after waitpid, so a zero timeout still polls the child once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::kill() {
  // Once the child is reaped its pid may belong to another process, so no signal is sent then.
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait(std::chrono::seconds(10));
}

std::string ChildProcess::stderr_text() {
  drain_stderr(false);
  return stderr_;
}

}  // namespace vellico::testing
