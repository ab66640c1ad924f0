#include "platform/win32/window_win32.h"

#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <string>

#include "platform/win32/wide.h"
#include "platform/windows/icon.h"
#include "runtime/check.h"

namespace vellico::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"VellicoWindow";
// The system's reference DPI: scale factor 1.0.
constexpr double kReferenceDpi = 96.0;
// How deep the resize borders of a frameless window reach into it, in logical pixels: about
// what the system frame's invisible resize borders give a framed window.
constexpr double kResizeBorderLogical = 6.0;
// The registry value the system's app theme lives in (0: dark, 1 or missing: light).
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// Command ids of menu items run from here to the largest one WM_COMMAND can carry; lower ones
// are left to the system.
constexpr UINT kFirstMenuCommand = 0x100;
constexpr UINT kLastMenuCommand = 0xFFFF;
// Posted to the window to show a context menu asked for while another one was open.
constexpr UINT kShowPendingPopup = WM_APP + 1;

// The names menus write for the keys an Accelerator names by word.
constexpr std::pair<std::string_view, std::string_view> kKeyTexts[] = {
    {"Escape", "Esc"},      {"Delete", "Del"},       {"Insert", "Ins"},
    {"PageUp", "PgUp"},     {"PageDown", "PgDn"},    {"Plus", "+"},
    {"Minus", "-"},         {"Equal", "="},          {"Comma", ","},
    {"Period", "."},        {"Slash", "/"},          {"Backslash", "\\"},
    {"Semicolon", ";"},     {"Quote", "'"},          {"Backquote", "`"},
    {"BracketLeft", "["},   {"BracketRight", "]"},
};

// The keys of the standard shortcut that carries out an editing action in the focused web
// view, as the keyboard would.
std::optional<WORD> edit_key(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::kCopy: return 'C';
    case PredefinedAction::kCut: return 'X';
    case PredefinedAction::kPaste: return 'V';
    case PredefinedAction::kSelectAll: return 'A';
    case PredefinedAction::kUndo: return 'Z';
    case PredefinedAction::kRedo: return 'Y';
    default: return std::nullopt;
  }
}

void send_control_chord(WORD key) {
  INPUT inputs[4]{};
  const WORD keys[4] = {VK_CONTROL, key, key, VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i];
    if (i >= 2) inputs[i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  SendInput(4, inputs, sizeof(INPUT));
}

// The text a predefined item shows when the page gave none.
std::string_view predefined_text(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::kCopy: return "Copy";
    case PredefinedAction::kCut: return "Cut";
    case PredefinedAction::kPaste: return "Paste";
    case PredefinedAction::kSelectAll: return "Select All";
    case PredefinedAction::kUndo: return "Undo";
    case PredefinedAction::kRedo: return "Redo";
    case PredefinedAction::kMinimize: return "Minimize";
    case PredefinedAction::kMaximize: return "Maximize";
    case PredefinedAction::kCloseWindow: return "Close Window";
    case PredefinedAction::kQuit: return "Quit";
    case PredefinedAction::kAbout: return "About";
    default: return "";
  }
}

// Items Windows has no place for: fullscreen (the window has no fullscreen mode) and the
// macOS application-menu roles.
bool shown_on_this_system(PredefinedAction action) {
  return action != PredefinedAction::kFullscreen && !is_macos_application_item(action);
}

std::string about_text(const AboutMetadata& about) {
  std::string text = about.name.value_or("");
  if (about.version) text += (text.empty() ? "" : " ") + *about.version;
  for (const auto* line : {&about.comments, &about.copyright, &about.website}) {
    if (*line) text += "\n" + **line;
  }
  if (!about.authors.empty()) {
    text += "\n";
    for (std::size_t i = 0; i < about.authors.size(); ++i) {
      text += (i == 0 ? "" : ", ") + about.authors[i];
    }
  }
  return text;
}

// A user32 or shcore function that older systems lack, looked up where it is called.
template <typename Function>
Function* system_function(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

double window_scale(HWND hwnd) {
  using GetDpiForWindowFn = UINT WINAPI(HWND);
  if (auto* get_dpi = system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow")) {
    if (const UINT dpi = get_dpi(hwnd); dpi != 0) return dpi / kReferenceDpi;
  }
  return monitor_scale(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

PhysicalRect rect_of(const RECT& rect) {
  return {.position = {.x = rect.left, .y = rect.top},
          .size = {.width = static_cast<std::uint32_t>(std::max(0L, rect.right - rect.left)),
                   .height = static_cast<std::uint32_t>(std::max(0L, rect.bottom - rect.top))}};
}

LRESULT hit_code(HitRegion region) {
  switch (region) {
    case HitRegion::kClient: return HTCLIENT;
    case HitRegion::kLeft: return HTLEFT;
    case HitRegion::kRight: return HTRIGHT;
    case HitRegion::kTop: return HTTOP;
    case HitRegion::kBottom: return HTBOTTOM;
    case HitRegion::kTopLeft: return HTTOPLEFT;
    case HitRegion::kTopRight: return HTTOPRIGHT;
    case HitRegion::kBottomLeft: return HTBOTTOMLEFT;
    case HitRegion::kBottomRight: return HTBOTTOMRIGHT;
  }
  return HTCLIENT;
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->handle_message(hwnd, message, wparam, lparam);
}

// Registers the window class once per process; the class outlives every window.
bool register_window_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW klass{};
    klass.cbSize = sizeof klass;
    klass.style = CS_HREDRAW | CS_VREDRAW;
    klass.lpfnWndProc = &window_procedure;
    klass.hInstance = GetModuleHandleW(nullptr);
    klass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    klass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    klass.lpszClassName = kWindowClass;
    return RegisterClassExW(&klass);
  }();
  return atom != 0;
}

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// An icon from an RGBA image: its pixels in a 32-bit top-down DIB section, and an all-zero
// mask (the alpha channel decides what shows).
HICON icon_from_rgba(const RgbaImage& image) {
  const auto bgra = windows::icon_bgra_from_rgba(image);
  if (!bgra) return nullptr;
  const auto width = static_cast<LONG>(image.width);
  const auto height = static_cast<LONG>(image.height);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  BitmapPtr colour(CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                    DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!colour || bits == nullptr) return nullptr;
  std::memcpy(bits, bgra->data(), bgra->size());
  BitmapPtr mask(CreateBitmap(width, height, 1, 1, nullptr));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  return CreateIconIndirect(&info);  // copies both bitmaps
}

PhysicalSize client_size(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return rect_of(client).size;
}

}  // namespace

// --- Pure geometry ---

HitRegion hit_test(const PhysicalRect& window, PhysicalPosition point, std::int32_t border) {
  const std::int64_t left = window.position.x;
  const std::int64_t top = window.position.y;
  const std::int64_t right = left + window.size.width;
  const std::int64_t bottom = top + window.size.height;
  const std::int64_t x = point.x;
  const std::int64_t y = point.y;
  if (border <= 0 || x < left || x >= right || y < top || y >= bottom) return HitRegion::kClient;
  // A window too small for two borders splits itself between them.
  const std::int64_t edge_x = std::min<std::int64_t>(border, window.size.width / 2);
  const std::int64_t edge_y = std::min<std::int64_t>(border, window.size.height / 2);
  const std::int64_t corner_x = std::min<std::int64_t>(2 * border, window.size.width / 2);
  const std::int64_t corner_y = std::min<std::int64_t>(2 * border, window.size.height / 2);
  const bool on_left = x < left + edge_x;
  const bool on_right = x >= right - edge_x;
  const bool on_top = y < top + edge_y;
  const bool on_bottom = y >= bottom - edge_y;
  const bool near_left = x < left + corner_x;
  const bool near_right = x >= right - corner_x;
  const bool near_top = y < top + corner_y;
  const bool near_bottom = y >= bottom - corner_y;
  if ((on_top && near_left) || (on_left && near_top)) return HitRegion::kTopLeft;
  if ((on_top && near_right) || (on_right && near_top)) return HitRegion::kTopRight;
  if ((on_bottom && near_left) || (on_left && near_bottom)) return HitRegion::kBottomLeft;
  if ((on_bottom && near_right) || (on_right && near_bottom)) return HitRegion::kBottomRight;
  if (on_left) return HitRegion::kLeft;
  if (on_right) return HitRegion::kRight;
  if (on_top) return HitRegion::kTop;
  if (on_bottom) return HitRegion::kBottom;
  return HitRegion::kClient;
}

std::int32_t resize_border(double scale) {
  return std::max(1, to_physical(kResizeBorderLogical, scale));
}

std::int32_t to_physical(double logical, double scale) {
  const double value = std::round(logical * scale);
  constexpr auto kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (!(value > -kMax)) return -std::numeric_limits<std::int32_t>::max();
  if (value > kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

PhysicalRect centred(PhysicalSize size, const PhysicalRect& work_area) {
  const auto offset = [](std::uint32_t room, std::uint32_t extent) {
    return extent >= room ? 0 : static_cast<std::int32_t>((room - extent) / 2);
  };
  return {.position = {.x = work_area.position.x + offset(work_area.size.width, size.width),
                       .y = work_area.position.y + offset(work_area.size.height, size.height)},
          .size = size};
}

TrackSizes track_sizes(const WindowOptions& options, double scale) {
  const auto side = [scale](const std::optional<double>& logical, std::uint32_t open) {
    if (!logical) return open;
    return static_cast<std::uint32_t>(std::max(0, to_physical(*logical, scale)));
  };
  TrackSizes sizes;
  if (options.min_width || options.min_height) {
    sizes.min = PhysicalSize{.width = side(options.min_width, 0),
                             .height = side(options.min_height, 0)};
  }
  if (options.max_width || options.max_height) {
    constexpr auto kOpen = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    sizes.max = PhysicalSize{.width = side(options.max_width, kOpen),
                             .height = side(options.max_height, kOpen)};
  }
  return sizes;
}

std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) text += "Ctrl+";
  if (accelerator.alt) text += "Alt+";
  if (accelerator.shift) text += "Shift+";
  if (accelerator.super) text += "Win+";
  std::string_view key = accelerator.key;
  for (const auto& [name, shown] : kKeyTexts) {
    if (name == key) key = shown;
  }
  return text.append(key);
}

std::string menu_item_text(const MenuEntry& entry) {
  std::string text;
  for (const char c : entry.text) {
    text += c;
    if (c == '&') text += '&';
  }
  if (entry.accelerator) text += "\t" + accelerator_text(*entry.accelerator);
  return text;
}

// --- System facts ---

double monitor_scale(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT WINAPI(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  if (auto* get_dpi = system_function<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (SUCCEEDED(get_dpi(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0) {
      return dpi_x / kReferenceDpi;
    }
  }
  return 1.0;
}

std::optional<Monitor> monitor_record(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  Monitor record{.area = rect_of(info.rcMonitor),
                 .work_area = rect_of(info.rcWork),
                 .scale_factor = monitor_scale(monitor)};
  const std::wstring_view device(info.szDevice, wcsnlen(info.szDevice, std::size(info.szDevice)));
  if (!device.empty()) record.name = narrow(device);
  return record;
}

Theme system_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue,
                                      RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? Theme::kDark : Theme::kLight;
}

void enable_per_monitor_dpi_awareness() {
  using SetContextFn = BOOL WINAPI(DPI_AWARENESS_CONTEXT);
  if (auto* set_context =
          system_function<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // Fails when the awareness is already set (by the executable's manifest): that stands.
    set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    return;
  }
  using SetAwarenessFn = HRESULT WINAPI(PROCESS_DPI_AWARENESS);
  if (auto* set_awareness =
          system_function<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
  }
}

// --- The window ---

Win32Window::Win32Window(const WindowOptions& options, WindowEventSink on_event)
    : label_(options.label),
      on_event_(std::move(on_event)),
      decorations_(options.decorations),
      resizable_(options.resizable),
      always_on_top_(options.always_on_top),
      maximized_at_start_(options.maximized),
      visible_at_start_(options.visible),
      focus_at_start_(options.focus),
      centre_(options.center),
      x_(options.x),
      y_(options.y),
      logical_width_(options.width),
      logical_height_(options.height),
      limits_{.min_width = options.min_width,
              .min_height = options.min_height,
              .max_width = options.max_width,
              .max_height = options.max_height} {}

std::expected<std::unique_ptr<Win32Window>, std::string> Win32Window::create(
    const WindowOptions& options, WindowEventSink on_event) {
  if (!register_window_class()) {
    return std::unexpected("cannot register the window class: " + system_message(GetLastError()));
  }
  std::unique_ptr<Win32Window> window(new Win32Window(options, std::move(on_event)));

  // A frameless window keeps the caption and frame styles: they give it the system's
  // minimise, maximise and snap behaviour and its taskbar button; WM_NCCALCSIZE then makes its
  // whole rectangle client area.
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  DWORD ex_style = 0;
  if (options.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (options.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;

  // Made at the default place first: the monitor it lands on gives the scale of its size.
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, widen(options.title).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, GetModuleHandleW(nullptr), window.get());
  if (hwnd == nullptr) {
    return std::unexpected("cannot create the window: " + system_message(GetLastError()));
  }
  window->hwnd_ = hwnd;
  window->theme_ = system_theme();
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    window->apply_icon(*options.icon);
  }

  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY);
  if (options.x && options.y) {
    monitor = MonitorFromPoint(POINT{.x = to_physical(*options.x, 1.0),
                                     .y = to_physical(*options.y, 1.0)},
                               MONITOR_DEFAULTTOPRIMARY);
  }
  const double scale = monitor_scale(monitor);
  const auto tracks = track_sizes(options, scale);
  PhysicalSize size{
      .width = static_cast<std::uint32_t>(std::max(1, to_physical(options.width, scale))),
      .height = static_cast<std::uint32_t>(std::max(1, to_physical(options.height, scale)))};
  if (tracks.min) {
    size.width = std::max(size.width, tracks.min->width);
    size.height = std::max(size.height, tracks.min->height);
  }
  if (tracks.max) {
    size.width = std::min(size.width, tracks.max->width);
    size.height = std::min(size.height, tracks.max->height);
  }
  RECT outer{.left = 0, .top = 0, .right = static_cast<LONG>(size.width),
             .bottom = static_cast<LONG>(size.height)};
  if (options.decorations) {
    // The options give the client size; a framed window adds its frame around it.
    using AdjustFn = BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT);
    auto* adjust = system_function<AdjustFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (adjust == nullptr ||
        !adjust(&outer, style, FALSE, ex_style, static_cast<UINT>(scale * kReferenceDpi))) {
      AdjustWindowRectEx(&outer, style, FALSE, ex_style);
    }
  }
  const PhysicalSize outer_size = rect_of(outer).size;
  PhysicalPosition position;
  if (options.x && options.y && !options.center) {
    position = {.x = to_physical(*options.x, scale), .y = to_physical(*options.y, scale)};
  } else {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    position = centred(outer_size, rect_of(info.rcWork)).position;
  }
  // SWP_FRAMECHANGED has the system ask WM_NCCALCSIZE again, now that `this` handles it.
  if (!SetWindowPos(hwnd, nullptr, position.x, position.y, static_cast<int>(outer_size.width),
                    static_cast<int>(outer_size.height),
                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED)) {
    return std::unexpected("cannot place the window: " + system_message(GetLastError()));
  }
  return window;
}

Win32Window::~Win32Window() {
  // Torn down by the host, not by the user: no events.
  on_event_ = nullptr;
  on_destroyed_ = nullptr;
  if (hwnd_ != nullptr) {
    SetMenu(hwnd_, nullptr);  // menu_bar_ frees it, not the window
    DestroyWindow(hwnd_);
  }
}

void Win32Window::attach_webview(std::unique_ptr<EmbeddedWebView> webview) {
  webview_ = std::move(webview);
  place_webview();
}

void Win32Window::show_initial() {
  reporting_ = true;
  if (!visible_at_start_) return;
  int command = focus_at_start_ ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
  if (maximized_at_start_ && resizable_) command = SW_SHOWMAXIMIZED;
  ShowWindow(hwnd_, command);
  UpdateWindow(hwnd_);
}

void Win32Window::report_document_committed() {
  report(window_event::DocumentCommitted{});
}

WebView& Win32Window::webview() {
  VELLICO_CHECK(webview_ != nullptr);
  return *webview_;
}

WindowEventReply Win32Window::report(const WindowEvent& event) {
  // The placement while the window is made is its starting state, not a change.
  if (!reporting_) return WindowEventReply::kProceed;
  return on_event_ ? on_event_(event) : WindowEventReply::kProceed;
}

double Win32Window::scale() const {
  return hwnd_ != nullptr ? window_scale(hwnd_) : 1.0;
}

PhysicalRect Win32Window::client_bounds() const {
  RECT client{};
  if (hwnd_ != nullptr) GetClientRect(hwnd_, &client);
  return rect_of(client);
}

void Win32Window::place_webview() {
  // The menu bar, when there is one, is outside the client area: the web view fills all of it.
  if (webview_) webview_->set_bounds(client_bounds());
}

void Win32Window::apply_icon(const RgbaImage& image) {
  IconPtr base(icon_from_rgba(image));
  if (!base) return;
  const auto sized = [&](int metric_x, int metric_y) {
    // The system's icon sizes for the window's DPI; the image is scaled to them once here
    // rather than by every draw.
    const int width = GetSystemMetrics(metric_x);
    const int height = GetSystemMetrics(metric_y);
    HANDLE copy = width > 0 && height > 0
                      ? CopyImage(base.get(), IMAGE_ICON, width, height, 0)
                      : nullptr;
    return IconPtr(copy != nullptr ? static_cast<HICON>(copy)
                                   : static_cast<HICON>(CopyImage(base.get(), IMAGE_ICON, 0, 0, 0)));
  };
  big_icon_ = sized(SM_CXICON, SM_CYICON);
  small_icon_ = sized(SM_CXSMICON, SM_CYSMICON);
  if (big_icon_) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_.get()));
  }
  if (small_icon_) {
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
  }
}

LRESULT Win32Window::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages arrive while CreateWindowExW runs, before it has returned the handle.
  if (hwnd_ == nullptr) hwnd_ = hwnd;
  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam == TRUE && frameless()) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        // The client area is the whole window. A maximised window is kept to its monitor's
        // work area by WM_GETMINMAXINFO; should the system still place it beyond (it does so
        // for framed windows), the client area stays within the work area.
        if (IsZoomed(hwnd_)) {
          MONITORINFO info{};
          info.cbSize = sizeof info;
          if (GetMonitorInfoW(MonitorFromRect(&params->rgrc[0], MONITOR_DEFAULTTONEAREST),
                              &info)) {
            RECT inside{};
            if (IntersectRect(&inside, &params->rgrc[0], &info.rcWork)) params->rgrc[0] = inside;
          }
        }
        // A menu bar sits above the client area, in the non-client strip left for it.
        if (menu_bar_) params->rgrc[0].top += menu_bar_height();
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (frameless()) return on_nc_hit_test(lparam);
      break;
    case WM_NCACTIVATE:
      // Without a frame there is nothing to redraw; -1 keeps the system from painting one.
      if (frameless()) return DefWindowProcW(hwnd_, message, wparam, -1);
      break;
    case WM_GETMINMAXINFO:
      on_min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE:
      on_size(wparam);
      return 0;
    case WM_MOVE:
      on_move();
      return 0;
    case WM_ACTIVATE: {
      const bool focused = LOWORD(wparam) != WA_INACTIVE;
      if (focused_ != focused) {
        focused_ = focused;
        report(window_event::Focused{focused});
      }
      break;
    }
    case WM_DPICHANGED:
      on_dpi_changed(wparam, *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_SETTINGCHANGE:
      if (lparam != 0 &&
          std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        if (const Theme theme = system_theme(); theme != theme_) {
          theme_ = theme;
          report(window_event::ThemeChanged{theme});
        }
      }
      break;
    case WM_COMMAND:
      // A menu bar item (a context menu hands its choice back to show_popup).
      if (HIWORD(wparam) == 0 && lparam == 0 && menu_bar_) {
        run_menu_command(menu_bar_commands_, menu_bar_activate_, menu_bar_.get(),
                         LOWORD(wparam));
        return 0;
      }
      break;
    case kShowPendingPopup:
      if (!popup_open_ && pending_popup_) {
        auto [menu, at] = std::move(*pending_popup_);
        pending_popup_.reset();
        show_popup(std::move(menu), at);
      }
      return 0;
    case WM_CLOSE:
      // The core decides: a page listener may keep the window.
      if (report(window_event::CloseRequested{}) == WindowEventReply::kPreventClose) return 0;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      on_destroy();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT Win32Window::on_nc_hit_test(LPARAM lparam) {
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  const PhysicalPosition point{.x = GET_X_LPARAM(lparam), .y = GET_Y_LPARAM(lparam)};
  LRESULT region = HTCLIENT;
  if (resizable_ && !IsZoomed(hwnd_) && !IsIconic(hwnd_)) {
    region = hit_code(hit_test(rect_of(rect), point, resize_border(scale())));
  }
  if (region == HTCLIENT && menu_bar_) {
    POINT origin{.x = 0, .y = 0};
    ClientToScreen(hwnd_, &origin);
    if (point.y < origin.y) return HTMENU;
  }
  return region;
}

void Win32Window::on_min_max_info(MINMAXINFO& info) const {
  const double scale = this->scale();
  const auto tracks = track_sizes(limits_, scale);
  if (tracks.min) {
    info.ptMinTrackSize.x = std::max<LONG>(info.ptMinTrackSize.x, static_cast<LONG>(tracks.min->width));
    info.ptMinTrackSize.y =
        std::max<LONG>(info.ptMinTrackSize.y, static_cast<LONG>(tracks.min->height));
  }
  if (tracks.max) {
    info.ptMaxTrackSize.x = static_cast<LONG>(
        std::min<std::uint32_t>(tracks.max->width, std::numeric_limits<LONG>::max()));
    info.ptMaxTrackSize.y = static_cast<LONG>(
        std::min<std::uint32_t>(tracks.max->height, std::numeric_limits<LONG>::max()));
  }
  if (frameless() && hwnd_ != nullptr) {
    // Maximised, a frameless window covers its monitor's work area and no more: not the
    // taskbar, and not the frame overhang the system gives framed windows. The values are
    // relative to the monitor's top-left corner.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      info.ptMaxPosition.x = monitor.rcWork.left - monitor.rcMonitor.left;
      info.ptMaxPosition.y = monitor.rcWork.top - monitor.rcMonitor.top;
      info.ptMaxSize.x = monitor.rcWork.right - monitor.rcWork.left;
      info.ptMaxSize.y = monitor.rcWork.bottom - monitor.rcWork.top;
    }
  }
}

void Win32Window::on_size(WPARAM kind) {
  if (webview_) webview_->set_visible(kind != SIZE_MINIMIZED);
  if (kind == SIZE_MINIMIZED) return;
  place_webview();
  const PhysicalSize size = client_size(hwnd_);
  if (size_ != size) {
    size_ = size;
    report(window_event::Resized{size});
  }
}

void Win32Window::on_move() {
  if (IsIconic(hwnd_)) return;  // a minimised window parks far outside the desktop
  if (webview_) webview_->notify_parent_moved();
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  const PhysicalPosition position{.x = rect.left, .y = rect.top};
  if (position_ != position) {
    position_ = position;
    report(window_event::Moved{position});
  }
}

void Win32Window::on_dpi_changed(WPARAM dpi, const RECT& suggested) {
  // The system proposes a rectangle that keeps the window's logical size on the new monitor.
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  const double scale = LOWORD(dpi) / kReferenceDpi;
  report(window_event::ScaleFactorChanged{.scale_factor = scale, .size = client_size(hwnd_)});
}

void Win32Window::on_destroy() {
  // The web view's own windows are children of this one and go with it; the menu bar is
  // menu_bar_'s to free.
  if (menu_bar_) SetMenu(hwnd_, nullptr);
  report(window_event::Destroyed{});
  on_event_ = nullptr;
  if (auto destroyed = std::move(on_destroyed_)) destroyed();
}

void Win32Window::set_title(std::string_view title) {
  if (hwnd_ != nullptr) SetWindowTextW(hwnd_, widen(title).c_str());
}

void Win32Window::show() {
  if (hwnd_ == nullptr) return;
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
}

void Win32Window::minimize() {
  if (hwnd_ != nullptr) ShowWindow(hwnd_, SW_MINIMIZE);
}

void Win32Window::toggle_maximize() {
  if (hwnd_ == nullptr) return;
  ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

bool Win32Window::is_maximized() const {
  return hwnd_ != nullptr && IsZoomed(hwnd_) != FALSE;
}

void Win32Window::close() {
  // As the user's close button would: through WM_CLOSE and the close request.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

bool Win32Window::start_dragging() {
  if (hwnd_ == nullptr) return false;
  // The page asks on its mousedown, but the request arrives later: by then a quick click may
  // be over, and a move started now would stick to the pointer with no button to end it.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  if ((GetAsyncKeyState(primary) & 0x8000) == 0) return false;
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return false;
  // The web view holds the capture from the press; the system's move takes over from it.
  ReleaseCapture();
  return PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION,
                      MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y))) !=
         FALSE;
}

std::string Win32Window::title() const {
  if (hwnd_ == nullptr) return {};
  const int length = GetWindowTextLengthW(hwnd_);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return narrow(text);
}

WindowGeometry Win32Window::geometry() const {
  if (hwnd_ == nullptr) return {};
  RECT outer{};
  GetWindowRect(hwnd_, &outer);
  RECT client{};
  GetClientRect(hwnd_, &client);
  POINT origin{.x = 0, .y = 0};
  ClientToScreen(hwnd_, &origin);
  PhysicalRect inner = rect_of(client);
  inner.position = {.x = origin.x, .y = origin.y};
  return {.inner = inner, .outer = rect_of(outer), .scale_factor = scale()};
}

WindowState Win32Window::state() const {
  if (hwnd_ == nullptr) return {};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  HMENU system_menu = GetSystemMenu(hwnd_, FALSE);
  const UINT close_state =
      system_menu != nullptr ? GetMenuState(system_menu, SC_CLOSE, MF_BYCOMMAND) : 0;
  return {
      .fullscreen = false,
      .minimized = IsIconic(hwnd_) != FALSE,
      .maximized = IsZoomed(hwnd_) != FALSE,
      .focused = GetForegroundWindow() == hwnd_,
      .decorated = decorations_,
      .resizable = (style & WS_THICKFRAME) != 0,
      .maximizable = (style & WS_MAXIMIZEBOX) != 0,
      .minimizable = (style & WS_MINIMIZEBOX) != 0,
      .closable = close_state == static_cast<UINT>(-1) || (close_state & MF_GRAYED) == 0,
      .visible = IsWindowVisible(hwnd_) != FALSE,
      .enabled = IsWindowEnabled(hwnd_) != FALSE,
      .always_on_top = (ex_style & WS_EX_TOPMOST) != 0 || always_on_top_,
  };
}

std::optional<Monitor> Win32Window::current_monitor() const {
  if (hwnd_ == nullptr) return std::nullopt;
  return monitor_record(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
}

void Win32Window::fill_menu(HMENU menu, const std::vector<MenuEntry>& entries,
                            std::vector<MenuCommand>& commands, UINT& next_id) {
  for (const auto& entry : entries) {
    const UINT enabled = entry.enabled ? MF_ENABLED : MF_GRAYED;
    if (entry.type == MenuEntry::Type::kSubmenu) {
      HMENU submenu = CreatePopupMenu();
      if (submenu == nullptr) continue;
      fill_menu(submenu, entry.children, commands, next_id);
      // The parent menu owns the submenu from here: DestroyMenu of the parent frees it.
      if (!AppendMenuW(menu, MF_POPUP | MF_STRING | enabled, reinterpret_cast<UINT_PTR>(submenu),
                       widen(menu_item_text(entry)).c_str())) {
        DestroyMenu(submenu);
      }
      continue;
    }
    if (entry.type == MenuEntry::Type::kPredefined) {
      if (!shown_on_this_system(entry.predefined)) continue;
      if (entry.predefined == PredefinedAction::kSeparator) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
    }
    if (next_id > kLastMenuCommand) continue;  // no command id left to give it
    MenuEntry shown = entry;
    if (shown.type == MenuEntry::Type::kPredefined && shown.text.empty()) {
      shown.text = predefined_text(entry.predefined);
    }
    UINT flags = MF_STRING | enabled;
    if (entry.type == MenuEntry::Type::kCheck && entry.checked) flags |= MF_CHECKED;
    if (!AppendMenuW(menu, flags, next_id, widen(menu_item_text(shown)).c_str())) continue;
    commands.push_back({.id = next_id,
                        .type = entry.type,
                        .token = entry.token,
                        .action = entry.predefined,
                        .about = entry.about});
    ++next_id;
  }
}

void Win32Window::run_menu_command(const std::vector<MenuCommand>& commands,
                                   const MenuActivated& activate, HMENU menu, UINT id) {
  const auto it = std::ranges::find(commands, id, &MenuCommand::id);
  if (it == commands.end()) return;
  const MenuCommand command = *it;  // the callback may replace the menu and its commands
  switch (command.type) {
    case MenuEntry::Type::kCheck:
      // The item shows its new state before the core hears of the click.
      if (menu != nullptr) {
        const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
        if (state != static_cast<UINT>(-1)) {
          CheckMenuItem(menu, id, MF_BYCOMMAND | ((state & MF_CHECKED) != 0 ? MF_UNCHECKED
                                                                            : MF_CHECKED));
        }
      }
      [[fallthrough]];
    case MenuEntry::Type::kItem:
      if (activate) activate(command.token);
      return;
    case MenuEntry::Type::kPredefined:
      run_predefined(command);
      return;
    case MenuEntry::Type::kSubmenu:
      return;
  }
}

void Win32Window::run_predefined(const MenuCommand& command) {
  if (const auto key = edit_key(command.action)) {
    // The menu has closed and the web view has the focus again: it takes the shortcut.
    send_control_chord(*key);
    return;
  }
  switch (command.action) {
    case PredefinedAction::kMinimize:
      return minimize();
    case PredefinedAction::kMaximize:
      return toggle_maximize();
    case PredefinedAction::kCloseWindow:
      // As the close button: the page's close listener may keep the window.
      return close();
    case PredefinedAction::kQuit:
      return PostQuitMessage(0);
    case PredefinedAction::kAbout: {
      const AboutMetadata about = command.about.value_or(AboutMetadata{});
      const std::string title = "About " + about.name.value_or("");
      MessageBoxW(hwnd_, widen(about_text(about)).c_str(), widen(title).c_str(),
                  MB_OK | MB_ICONINFORMATION);
      return;
    }
    default:
      return;
  }
}

int Win32Window::menu_bar_height() const {
  using MetricsForDpiFn = int WINAPI(int, UINT);
  if (auto* metric = system_function<MetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi")) {
    return metric(SM_CYMENU, static_cast<UINT>(scale() * kReferenceDpi));
  }
  return GetSystemMetrics(SM_CYMENU);
}

void Win32Window::set_menu_bar(std::optional<MenuSpec> menu) {
  if (hwnd_ == nullptr) return;
  MenuPtr bar;
  std::vector<MenuCommand> commands;
  if (menu) {
    bar.reset(CreateMenu());
    if (!bar) return;
    UINT next_id = kFirstMenuCommand;
    fill_menu(bar.get(), menu->items, commands, next_id);
  }
  // The old bar goes only once the window shows the new one (or none).
  SetMenu(hwnd_, bar.get());
  menu_bar_ = std::move(bar);
  menu_bar_commands_ = std::move(commands);
  menu_bar_activate_ = menu ? std::move(menu->on_activate) : MenuActivated{};
  // The client area has changed: the web view follows at once.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  place_webview();
}

void Win32Window::popup_menu(MenuSpec menu, std::optional<PhysicalPosition> at) {
  if (hwnd_ == nullptr) return;
  if (popup_open_) {
    // Close the open one; this one shows once its modal loop has returned.
    pending_popup_.emplace(std::move(menu), at);
    EndMenu();
    PostMessageW(hwnd_, kShowPendingPopup, 0, 0);
    return;
  }
  show_popup(std::move(menu), at);
}

void Win32Window::show_popup(MenuSpec menu, std::optional<PhysicalPosition> at) {
  MenuPtr popup(CreatePopupMenu());
  if (!popup) return;
  std::vector<MenuCommand> commands;
  UINT next_id = kFirstMenuCommand;
  fill_menu(popup.get(), menu.items, commands, next_id);
  POINT point{};
  if (at) {
    point = {.x = at->x, .y = at->y};
    ClientToScreen(hwnd_, &point);
  } else {
    GetCursorPos(&point);
  }
  // Without the foreground, a click elsewhere would not close the menu.
  SetForegroundWindow(hwnd_);
  popup_open_ = true;
  const HWND hwnd = hwnd_;
  const auto id = static_cast<UINT>(TrackPopupMenuEx(
      popup.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x,
      point.y, hwnd, nullptr));
  if (!IsWindow(hwnd)) return;  // the window went while the menu was open
  popup_open_ = false;
  PostMessageW(hwnd, WM_NULL, 0, 0);
  if (id != 0) run_menu_command(commands, menu.on_activate, popup.get(), id);
}

}  // namespace vellico::platform::win32
