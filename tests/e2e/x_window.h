// The shell's X window seen from outside the process, with the tools a test may run: xdotool
// and Debian's python3 with python3-xlib.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace vellico::testing {

// Output of `command` on standard output (the test's own tools, never the shell under test).
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The mapped top-level window of `pid`, as xdotool names it (a decimal X id); empty if none
// shows up within 15 s.
inline std::string window_of(pid_t pid) {
  for (int i = 0; i < 75; ++i) {
    const std::string found = output_of("/usr/bin/xdotool search --onlyvisible --pid " +
                                        std::to_string(pid) + " 2>/dev/null");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// The X window's geometry as xdotool reports it: X, Y, WIDTH, HEIGHT.
inline std::map<std::string, int> geometry_of(const std::string& window) {
  std::map<std::string, int> values;
  const std::string text = output_of("/usr/bin/xdotool getwindowgeometry --shell " + window);
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (const auto eq = line.find('='); eq != std::string::npos && line.substr(0, eq) != "WINDOW") {
      values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return values;
}

// True once `check` holds, polling for up to 10 s.
inline bool eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 100; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

inline int run_tool(std::vector<std::string> argv) {
  ChildProcess tool(std::move(argv));
  auto status = tool.wait(std::chrono::seconds(20));
  if (!status || !status->exited) return -1;
  return status->code;
}

// Xvfb resets itself whenever its last client goes, which puts the pointer back in the middle
// of the screen and refuses connections for a moment: between two tests, or between a tool and
// the shell, there may be none. One client held open for the whole run keeps the server as it is.
class HeldDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    holder_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", "-c",
        "import sys, time\nfrom Xlib import display\nd = display.Display()\n"
        "sys.stderr.write('connected\\n'); sys.stderr.flush()\ntime.sleep(3600)\n"});
    for (int i = 0; i < 100 && holder_->stderr_text().find("connected") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(holder_->stderr_text().find("connected"), std::string::npos)
        << holder_->stderr_text();
  }
  void TearDown() override { holder_.reset(); }

 private:
  std::unique_ptr<ChildProcess> holder_;
};
// Starts openbox on the test's display with its configuration and cache in `config`, and waits
// until it manages the display; null (and a test failure) if it does not.
inline std::unique_ptr<ChildProcess> start_window_manager(const std::filesystem::path& config) {
  std::filesystem::create_directories(config);
  auto manager = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
      std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config.string()},
                                         {"XDG_CACHE_HOME", config.string()}});
  if (!eventually([] {
        return output_of("/usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                   .find("window id") != std::string::npos;
      })) {
    ADD_FAILURE() << "openbox does not manage the display\n" << manager->stderr_text();
    return nullptr;
  }
  return manager;
}

// What a window manager's close button does: a WM_DELETE_WINDOW client message. Xvfb runs no
// window manager and xdotool cannot send one; Debian's python3 with python3-xlib can (the
// first python3 on PATH may be another interpreter without that module).
inline constexpr const char* kSendDelete = R"py(
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
message = protocol.event.ClientMessage(
    window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
w.send_event(message, event_mask=X.NoEventMask)
d.sync()
)py";

inline int request_close(const std::string& window) {
  return run_tool({"/usr/bin/python3", "-c", kSendDelete, window});
}

}  // namespace vellico::testing
