// The shell's X window seen from outside the process, with the tools a test may run: xdotool
// and Debian's python3 with python3-xlib.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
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

inline int run_tool(std::vector<std::string> argv) {
  ChildProcess tool(std::move(argv));
  auto status = tool.wait(std::chrono::seconds(20));
  if (!status || !status->exited) return -1;
  return status->code;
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
