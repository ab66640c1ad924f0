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

namespace {

using vellico::platform::PhysicalRect;
using vellico::platform::WindowEvent;
using vellico::platform::WindowEventReply;
using vellico::platform::WindowOptions;
using vellico::platform::WebViewOptions;
namespace window_event = vellico::platform::window_event;

// Draws nothing; keeps the bounds it was given so the output can show them.
class StandInWebView final : public vellico::platform::win32::EmbeddedWebView {
 public:
  explicit StandInWebView(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void navigate(std::string_view url) override { url_ = url; }
  void evaluate_script(std::string_view) override {}
  void evaluate_script_for_string(std::string_view, StringResult done) override {
    done(std::nullopt);
  }
  std::string url() const override { return url_; }
  PhysicalRect bounds() const override { return bounds_; }
  void set_bounds(const PhysicalRect& bounds) override { bounds_ = bounds; }
  void set_visible(bool) override {}
  void notify_parent_moved() override {}

 private:
  std::string label_;
  std::string url_;
  PhysicalRect bounds_;
};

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
    const WindowOptions main_window{.label = "main",
                                    .title = "Vellico",
                                    .width = 1440.0,
                                    .height = 900.0,
                                    .min_width = 1024.0,
                                    .min_height = 640.0,
                                    .center = true,
                                    .decorations = false,
                                    .resizable = true};
    auto window = host.create_window(main_window, WebViewOptions{.label = "main",
                                                                 .url = "https://example.test/"});
    if (!window) {
      say("cannot create the window: " + window.error());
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
