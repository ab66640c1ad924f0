// What the window's tests share: a stand-in web view and the main window's options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/embedded_webview.h"

namespace vellico::platform::win32::testing {

// The main window as the shell's manifest describes it.
inline WindowOptions main_window_options() {
  return {.label = "main",
          .title = "Vellico",
          .width = 1440.0,
          .height = 900.0,
          .min_width = 1024.0,
          .min_height = 640.0,
          .center = true,
          .decorations = false,
          .resizable = true};
}

// Keeps what the window tells it and draws nothing.
class StandInWebView final : public EmbeddedWebView {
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
  void set_visible(bool visible) override { visible_ = visible; }
  void notify_parent_moved() override {}

  [[nodiscard]] bool visible() const { return visible_; }

 private:
  std::string label_;
  std::string url_;
  PhysicalRect bounds_;
  bool visible_ = true;
};

}  // namespace vellico::platform::win32::testing
