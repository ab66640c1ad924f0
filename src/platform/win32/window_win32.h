// The Win32 top-level window with its embedded web view. A window without decorations keeps
// no system frame: its whole window rectangle is client area, resized from its edges and moved
// by the page's drag regions. Every member function runs on the thread that made the window
// (the UI thread).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/embedded_webview.h"
#include "platform/window.h"

namespace vellico::platform::win32 {

// --- Pure geometry, kept apart from the window so that it can be tested on its own. ---

// What a point of a frameless window stands for: the client area, or an edge or a corner that
// resizes the window.
enum class HitRegion {
  kClient,
  kLeft,
  kRight,
  kTop,
  kBottom,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
};

// The region of `window` (screen coordinates) that `point` falls on, with resize borders
// `border` physical pixels deep inside the window's edges. Corners take the larger of the
// border and twice its depth along each edge, so they can be grabbed without pixel aim.
[[nodiscard]] HitRegion hit_test(const PhysicalRect& window, PhysicalPosition point,
                                 std::int32_t border);

// The depth of the resize borders of a frameless window at `scale`, in physical pixels.
[[nodiscard]] std::int32_t resize_border(double scale);

// Logical pixels to physical ones at `scale`, rounded to the nearest pixel.
[[nodiscard]] std::int32_t to_physical(double logical, double scale);

// The rectangle of a window of `size` centred on `work_area`. A window larger than the work
// area keeps its top-left corner inside it.
[[nodiscard]] PhysicalRect centred(PhysicalSize size, const PhysicalRect& work_area);

// The smallest and largest size the user may give a window, from its options at `scale`, in
// physical pixels; a missing side leaves that bound open.
struct TrackSizes {
  std::optional<PhysicalSize> min;
  std::optional<PhysicalSize> max;
};
[[nodiscard]] TrackSizes track_sizes(const WindowOptions& options, double scale);

// The text a menu item shows: its own text, with '&' kept as a character rather than taken as
// a mnemonic, then a tab and its shortcut ("Ctrl+Shift+S") when it has one.
[[nodiscard]] std::string menu_item_text(const MenuEntry& entry);

// A shortcut as Windows menus write it: modifiers in the order Ctrl, Alt, Shift, Win, then the
// key ("Ctrl+Alt+Del", "Ctrl+Plus" shows as "Ctrl++").
[[nodiscard]] std::string accelerator_text(const Accelerator& accelerator);

// --- The window. ---

// The window's events as the core receives them; the reply matters only for a close request.
using WindowEventSink = std::function<WindowEventReply(const WindowEvent& event)>;

class Win32Window final : public Window {
 public:
  // Makes the native window, hidden; attach_webview() gives it its web view and show_initial()
  // then shows it as the options say. `on_event` receives the window's events from
  // show_initial() on, Destroyed last.
  static std::expected<std::unique_ptr<Win32Window>, std::string> create(
      const WindowOptions& options, WindowEventSink on_event);
  ~Win32Window() override;

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  [[nodiscard]] HWND native() const { return hwnd_; }
  // Runs after the Destroyed event, when the native window is gone (not when the window is
  // deleted while its native window still exists).
  void set_on_destroyed(std::function<void()> on_destroyed) {
    on_destroyed_ = std::move(on_destroyed);
  }
  void attach_webview(std::unique_ptr<EmbeddedWebView> webview);
  void show_initial();
  // A new document was committed in the web view.
  void report_document_committed();

  const std::string& label() const override { return label_; }
  WebView& webview() override;
  void set_title(std::string_view title) override;
  void show() override;
  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() const override;
  void close() override;
  bool start_dragging() override;
  std::string title() const override;
  WindowGeometry geometry() const override;
  WindowState state() const override;
  Theme theme() const override { return theme_; }
  std::optional<Monitor> current_monitor() const override;
  void set_menu_bar(std::optional<MenuSpec> menu) override;
  void popup_menu(MenuSpec menu, std::optional<PhysicalPosition> at) override;

  // The window's own messages, from its first (WM_NCCREATE); public for the window procedure
  // only.
  LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
  struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
  };
  using MenuPtr = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

  Win32Window(const WindowOptions& options, WindowEventSink on_event);

  WindowEventReply report(const WindowEvent& event);
  [[nodiscard]] double scale() const;
  [[nodiscard]] bool frameless() const { return !decorations_; }
  [[nodiscard]] PhysicalRect client_bounds() const;
  void place_webview();
  void apply_icon(const RgbaImage& image);
  void on_size(WPARAM kind);
  void on_move();
  void on_dpi_changed(WPARAM dpi, const RECT& suggested);
  void on_destroy();
  LRESULT on_nc_hit_test(LPARAM lparam);
  void on_min_max_info(MINMAXINFO& info) const;
  // What a command id of a shown menu stands for.
  struct MenuCommand {
    UINT id = 0;
    MenuEntry::Type type = MenuEntry::Type::kItem;
    std::uint64_t token = 0;
    PredefinedAction action = PredefinedAction::kSeparator;
    std::optional<AboutMetadata> about;
  };
  static void fill_menu(HMENU menu, const std::vector<MenuEntry>& entries,
                        std::vector<MenuCommand>& commands, UINT& next_id);
  // Carries out the menu command `id`; `menu` holds its item (for a check item's mark).
  void run_menu_command(const std::vector<MenuCommand>& commands, const MenuActivated& activate,
                        HMENU menu, UINT id);
  void run_predefined(const MenuCommand& command);
  void show_popup(MenuSpec menu, std::optional<PhysicalPosition> at);
  [[nodiscard]] int menu_bar_height() const;

  std::string label_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<EmbeddedWebView> webview_;
  WindowEventSink on_event_;
  std::function<void()> on_destroyed_;
  bool decorations_ = true;
  bool resizable_ = true;
  bool always_on_top_ = false;
  bool maximized_at_start_ = false;
  bool visible_at_start_ = true;
  bool focus_at_start_ = true;
  bool centre_ = false;
  std::optional<double> x_;
  std::optional<double> y_;
  double logical_width_ = 0;
  double logical_height_ = 0;
  WindowOptions limits_;
  Theme theme_ = Theme::kLight;
  // Events go to the core from show_initial() on.
  bool reporting_ = false;
  // The last reported values: the system repeats unchanged ones.
  std::optional<PhysicalSize> size_;
  std::optional<PhysicalPosition> position_;
  std::optional<bool> focused_;
  IconPtr big_icon_;
  IconPtr small_icon_;
  // The menu bar with what its command ids stand for.
  MenuPtr menu_bar_;
  std::vector<MenuCommand> menu_bar_commands_;
  MenuActivated menu_bar_activate_;
  // A context menu is open (its own modal loop runs), and the one asked for meanwhile, shown
  // once the open one has closed.
  bool popup_open_ = false;
  std::optional<std::pair<MenuSpec, std::optional<PhysicalPosition>>> pending_popup_;
};

// The monitor record of `monitor`, in physical pixels; nothing when the system cannot say.
[[nodiscard]] std::optional<Monitor> monitor_record(HMONITOR monitor);

// The scale factor of `monitor` (its effective DPI over 96); 1.0 when the system cannot say.
[[nodiscard]] double monitor_scale(HMONITOR monitor);

// The system's app theme: AppsUseLightTheme of the user's Personalize settings.
[[nodiscard]] Theme system_theme();

// Asks for per-monitor (v2) DPI awareness for the process, where the system offers it.
void enable_per_monitor_dpi_awareness();

}  // namespace vellico::platform::win32
