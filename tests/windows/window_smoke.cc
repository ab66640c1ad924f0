// The Win32 host and window, run for real: opens the main window as the shell's manifest
// describes it, with a stand-in web view that only records what it is told, prints one line
// when the window is shown and ends when the window is closed. window_smoke_driver.py looks at
// the X window wine makes for it and closes it as a window manager would.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/host_win32.h"
#include "tests/windows/window_fixtures.h"

namespace {

using vellico::platform::win32::testing::StandInWebView;
using vellico::platform::WindowEvent;
using vellico::platform::WindowEventReply;
using vellico::platform::WebViewOptions;
namespace window_event = vellico::platform::window_event;


void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto made = vellico::platform::win32::make_win32_host(
      {}, [](HWND, const WebViewOptions& options, const vellico::platform::win32::WebViewHooks&) {
        return std::make_unique<StandInWebView>(options.label);
      },
      nullptr);
  if (!made) {
    say("cannot make the host: " + made.error());
    return 2;
  }
  auto& host = **made;
  bool close_requested = false;
  bool destroyed = false;
  host.set_window_event_handler([&](std::string_view label, const WindowEvent& event) {
    if (std::holds_alternative<window_event::CloseRequested>(event)) {
      close_requested = true;
      say("close requested: " + std::string(label));
    } else if (const auto* resized = std::get_if<window_event::Resized>(&event)) {
      say("resized " + std::to_string(resized->size.width) + "x" +
          std::to_string(resized->size.height));
    } else if (std::holds_alternative<window_event::Destroyed>(event)) {
      destroyed = true;
    }
    return WindowEventReply::kProceed;
  });
  const int code = host.run([&host] {
    auto window = host.create_window(vellico::platform::win32::testing::main_window_options(), WebViewOptions{.label = "main",
                                                                 .url = "https://example.test/"});
    if (!window) {
      say(window.error());
      host.quit(3);
      return;
    }
    const auto geometry = (*window)->geometry();
    const auto web = (*window)->webview().bounds();
    say("shown " + std::to_string(geometry.outer.position.x) + "," +
        std::to_string(geometry.outer.position.y) + " " +
        std::to_string(geometry.outer.size.width) + "x" +
        std::to_string(geometry.outer.size.height) + " webview " +
        std::to_string(web.size.width) + "x" + std::to_string(web.size.height));
  });
  say("loop ended with " + std::to_string(code));
  if (code != 0) return code;
  // A close that ended the program without reaching the handler would be a fault.
  return close_requested && destroyed ? 0 : 4;
}
