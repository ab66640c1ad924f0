// What the window and menu end-to-end tests share: a held X display, a page with a title bar
// that is a drag region, the X window's geometry and state, and fixtures that launch the shell
// on such a page with and without a window manager (openbox).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "tests/e2e/page_harness.h"
#include "tests/e2e/x_window.h"

namespace vellico::testing {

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

// A page with a 40-pixel title bar that is a drag region, and helpers for its script.
inline std::string page(std::string_view script) {
  return R"html(<!doctype html><html><head><meta charset=utf-8>
<style>body { margin: 0 } #bar { height: 40px; background: #345 }</style></head>
<body><div id=bar data-bridge-drag-region></div><script>
const invoke = window.__BRIDGE__.core.invoke;
const post = (out, path) => fetch(path, { method: 'POST', body: JSON.stringify(out) });
const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// Resolves once the web view is on the screen.
const shown = async () => {
  for (const end = Date.now() + 10000; document.visibilityState !== 'visible' && Date.now() < end;)
    await pause(50);
  await pause(300);
};
)html" + std::string(script) +
         "</script></body></html>";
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

inline bool has_state(const std::string& window, std::string_view state) {
  return output_of("/usr/bin/xprop -id " + window + " _NET_WM_STATE").find(state) !=
         std::string::npos;
}

class WindowE2E : public PageTest {
 protected:
  // Launches the shell on `script`'s page with the compiled command table; waits for /ready
  // when `wait_ready` and finds the X window.
  void open(std::string_view script, std::map<std::string, std::string> env = {}) {
    site_ = std::make_unique<Site>(std::map<std::string, std::string>{{"/", page(script)}});
    site_->front = site_->server().url("/");
    shell_ = launch(site_->front, /*table=*/true, std::move(env));
    window_ = window_of(shell_->pid());
    ASSERT_FALSE(window_.empty()) << "no mapped window of the shell\n" << shell_->stderr_text();
  }

  nlohmann::json report(std::string_view path = "/report", std::size_t nth = 0) {
    return wait_report(site_->server(), *shell_, path, nth);
  }

  std::unique_ptr<Site> site_;
  std::unique_ptr<ChildProcess> shell_;
  std::string window_;
};

// With openbox managing the test's X display.
class ManagedWindowE2E : public WindowE2E {
 protected:
  void SetUp() override {
    WindowE2E::SetUp();
    const auto config = home_ / "openbox";
    std::filesystem::create_directories(config);
    manager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config.string()},
                                           {"XDG_CACHE_HOME", config.string()}});
    ASSERT_TRUE(eventually([] {
      return output_of("/usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                 .find("window id") != std::string::npos;
    })) << manager_->stderr_text();
  }
  void TearDown() override {
    shell_.reset();
    manager_.reset();
    WindowE2E::TearDown();
  }

  // Opens a page that only shows the title bar, waits until it is on the screen and puts the
  // pointer on the title bar, 200 pixels from the window's left edge.
  void open_at_title_bar() {
    ASSERT_NO_FATAL_FAILURE(open("shown().then(() => post({}, '/ready'));"));
    (void)report("/ready");
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", window_, "200", "20"}), 0);
  }

  std::unique_ptr<ChildProcess> manager_;
};

}  // namespace vellico::testing
