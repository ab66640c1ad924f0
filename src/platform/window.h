// A native window and the web view it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/image.h"
#include "platform/menu.h"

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

// Sizes and positions in physical pixels: logical values times the scale factor.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

enum class Theme { kLight, kDark };

// A rectangle in physical pixels.
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

// A display as the system describes it; everything in physical pixels of the virtual desktop.
struct Monitor {
  std::optional<std::string> name;
  PhysicalRect area;
  // The part of `area` not covered by panels and docks.
  PhysicalRect work_area;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// Where a window is: the client area and the whole window with the system's frame.
struct WindowGeometry {
  PhysicalRect inner;
  PhysicalRect outer;
  double scale_factor = 1.0;
};

// What a window is and allows, read at one moment.
struct WindowState {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
};

// What a native window reports to the core, on the UI thread.
namespace window_event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
// The user (or the window manager on the user's behalf) asked to close the window.
struct CloseRequested {};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize size;
};
struct ThemeChanged {
  Theme theme = Theme::kLight;
};
// The window's web view committed a new document in its main frame. Navigations within one
// document (a fragment, the history state) commit none.
struct DocumentCommitted {};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::ThemeChanged, window_event::DocumentCommitted>;

// The core's answer to a window event. Only a close request can be refused; every other
// event ignores the answer.
enum class WindowEventReply { kProceed, kPreventClose };

// Runs on the UI thread, inside the native event: it must not block.
using WindowEventHandler =
    std::function<WindowEventReply(std::string_view window_label, const WindowEvent& event)>;

class WebView {
 public:
  virtual ~WebView() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  // Starts loading `url` in the main frame.
  virtual void navigate(std::string_view url) = 0;
  // Runs `script` in the main frame's current document; the result is discarded.
  virtual void evaluate_script(std::string_view script) = 0;
  // Runs `script` in the main frame's current document and gives `done` its value when that is
  // a string; nullopt when it is not, when the script throws or when the web view goes first.
  // `done` runs on the UI thread, later.
  using StringResult = std::move_only_function<void(std::optional<std::string> value)>;
  virtual void evaluate_script_for_string(std::string_view script, StringResult done) = 0;
  // The main frame's current URL (empty before the first load commits).
  [[nodiscard]] virtual std::string url() const = 0;
  // Where the web view sits inside its window's client area, and its size.
  [[nodiscard]] virtual PhysicalRect bounds() const = 0;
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
  // Hands the window to the system's move, following the pointer while the primary button
  // stays down. The move starts from the last primary-button press on the window's web view;
  // returns false, and does nothing, when that button is no longer down.
  virtual bool start_dragging() = 0;

  [[nodiscard]] virtual std::string title() const = 0;
  [[nodiscard]] virtual WindowGeometry geometry() const = 0;
  [[nodiscard]] virtual WindowState state() const = 0;
  [[nodiscard]] virtual Theme theme() const = 0;
  // The monitor showing the largest part of the window, or nothing.
  [[nodiscard]] virtual std::optional<Monitor> current_monitor() const = 0;

  // Shows `menu` as a menu bar above the web view, replacing the one shown before; nullopt
  // removes it. The web view's bounds() shrink by the bar's height at once.
  virtual void set_menu_bar(std::optional<MenuSpec> menu) = 0;
  // Shows `menu` as a context menu with its top-left corner at `at` (physical pixels in the
  // client area), or at the pointer. A context menu still open is closed first.
  virtual void popup_menu(MenuSpec menu, std::optional<PhysicalPosition> at) = 0;
};

}  // namespace vellico::platform
