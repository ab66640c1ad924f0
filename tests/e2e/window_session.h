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
    manager_ = start_window_manager(home_ / "openbox");
    ASSERT_NE(manager_, nullptr);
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
