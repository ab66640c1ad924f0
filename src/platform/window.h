// A native window and the web view it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace vellico::platform {

// Window geometry in logical pixels, as a window record gives it.
struct WindowOptions {
  std::string label;
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center = false;
  bool decorations = true;
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<RgbaImage> icon;
};

// A script the web view runs in the top frame of every document, before the page's own
// scripts.
struct UserScript {
  std::string source;
};

struct WebViewOptions {
  std::string label;
  std::string url;
  std::vector<UserScript> user_scripts;
  std::optional<std::string> user_agent;
  bool devtools = false;
  // Files dragged onto the window are handled by the host instead of the page.
  bool drag_drop_enabled = true;
  bool incognito = false;
};

class WebView {
 public:
  virtual ~WebView() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  // Starts loading `url` in the main frame.
  virtual void navigate(std::string_view url) = 0;
  // Runs `script` in the main frame's current document; the result is discarded.
  virtual void evaluate_script(std::string_view script) = 0;
  // The main frame's current URL (empty before the first load commits).
  [[nodiscard]] virtual std::string url() const = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  [[nodiscard]] virtual WebView& webview() = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void show() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  [[nodiscard]] virtual bool is_maximized() const = 0;
  // Asks the window to close, as the user's close button would.
  virtual void close() = 0;
};

}  // namespace vellico::platform
