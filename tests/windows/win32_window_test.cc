// The Win32 host's windows on a real display (Xvfb through wine, no window manager), with a
// stand-in web view. CTest sets the screen to 1920 x 1080 with a work area 40 pixels shorter,
// as a taskbar at the bottom would leave it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/host_win32.h"
#include "platform/win32/window_win32.h"
#include "tests/windows/window_fixtures.h"

namespace vellico::platform::win32 {
namespace {

using testing::StandInWebView;

WindowOptions main_window() { return testing::main_window_options(); }

// The bottom 40 rows of the 1080 are left out: a centred or maximised window has to respect this
// rectangle, not the whole screen.
constexpr PhysicalRect kWorkArea{.position = {.x = 0, .y = 0},
                                 .size = {.width = 1920, .height = 1040}};


// GoogleTest makes a new fixture object for each test, so the host, the recorded events and the
// close flag start fresh every time.
class Win32WindowTest : public ::testing::Test {
 protected:
  // The factory and the event handler both capture this fixture. The handler is set before a test
  // can create a window, so events from the window's creation on can be recorded.
  void SetUp() override {
    auto made = make_win32_host(
        {},
        [this](HWND parent, const WebViewOptions& options, const WebViewHooks& hooks)
            -> std::expected<std::unique_ptr<EmbeddedWebView>, std::string> {
          // Runs on window creation, so parent_, hooks_seen_ and webview_ describe the window
          // created last.
          parent_ = parent;
          hooks_seen_ = hooks.schemes.size();
          auto view = std::make_unique<StandInWebView>(options.label);
          // Taken before ownership leaves with the return value. The fixture only borrows the
          // view, so the pointer is good only while the view exists.
          webview_ = view.get();
          return view;
        },
        nullptr);
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs with a null
    // host_.
    ASSERT_TRUE(made.has_value()) << made.error();
    host_ = std::move(*made);
    host_->set_window_event_handler([this](std::string_view label, const WindowEvent& event) {
      // The label arrives as a view and is copied into a string, so the record does not depend on
      // its storage. Recording comes before the reply, so a refused close request is counted too.
      events_.emplace_back(std::string(label), event);
      if (std::holds_alternative<window_event::CloseRequested>(event) && prevent_close_) {
        return WindowEventReply::kPreventClose;
      }
      return WindowEventReply::kProceed;
    });
  }

  // Runs `body` on the UI thread once the loop runs, then ends the loop, unless `end` is
  // kByItself (the body's windows end it); the loop's exit code.
  enum class End { kAfterBody, kByItself };
  // Returns what the host's run() returns: 0 after a normal body with kAfterBody, or the code the
  // host chose itself with kByItself.
  int run(std::move_only_function<void()> body, End end = End::kAfterBody) {
    return host_->run([this, end, body = std::move(body)]() mutable {
      body();
      // A failed ASSERT leaves only the body, perhaps before it has closed its window. With
      // kByItself nothing would then end the loop and the test would hang, so a fatal failure
      // quits with 99.
      if (end == End::kAfterBody || HasFatalFailure()) host_->quit(end == End::kAfterBody ? 0 : 99);
    });
  }

  // Lets the window's posted messages through, inside a UI-thread task.
  static void pump() {
    MSG message{};
    // PeekMessageW does not wait, so this returns as soon as the queue is empty. The null window
    // takes in messages for every window of this thread, not just the one under test.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  template <typename Event>
  std::vector<Event> events_of_kind() const {
    // Copies the matching events in the order they arrived. The label is ignored, so with two
    // windows open the events of both are mixed.
    std::vector<Event> found;
    for (const auto& [label, event] : events_) {
      if (const auto* e = std::get_if<Event>(&event)) found.push_back(*e);
    }
    return found;
  }

  std::unique_ptr<Host> host_;
  StandInWebView* webview_ = nullptr;
  HWND parent_ = nullptr;
  // The number of custom schemes passed to the last web view.
  std::size_t hooks_seen_ = 0;
  // Read at each close request, so a test can change the answer between two of them.
  bool prevent_close_ = false;
  std::vector<std::pair<std::string, WindowEvent>> events_;
};

TEST_F(Win32WindowTest, MainWindowOpensCentredOnTheWorkAreaWithoutAFrame) {
  // Registered before the window is created, because the factory counts the schemes it is handed
  // at creation.
  host_->register_scheme("ipc", [](std::unique_ptr<SchemeRequest>) {});
  run([this] {
    auto made = host_->create_window(main_window(), {.label = "main", .url = "https://a.test/"});
    ASSERT_TRUE(made.has_value()) << made.error();
    Window& window = **made;
    // The factory got the window's own handle as the parent of the web view.
    EXPECT_EQ(static_cast<Win32Window&>(window).native(), parent_);
    EXPECT_EQ(hooks_seen_, 1u) << "the registered scheme reaches the web view";
    EXPECT_EQ(host_->window_labels(), std::vector<std::string>{"main"});
    EXPECT_EQ(host_->window("main"), &window);
    EXPECT_EQ(host_->window("other"), nullptr);
    EXPECT_EQ(window.webview().url(), "https://a.test/");

    const auto primary = host_->primary_monitor();
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary->area.size, (PhysicalSize{1920, 1080}));
    EXPECT_EQ(primary->work_area, kWorkArea) << "the test's work area reached the system";
    // At scale 1.0 the logical sizes in the options equal physical pixels, so the numbers below
    // need no conversion.
    EXPECT_EQ(primary->scale_factor, 1.0);
    EXPECT_TRUE(primary->name && !primary->name->empty());
    EXPECT_EQ(host_->monitors().size(), 1u);
    EXPECT_EQ(window.current_monitor(), primary);

    const auto geometry = window.geometry();
    // Centred on the work area: (1920 - 1440) / 2 = 240 and (1040 - 900) / 2 = 70. On the full
    // screen height y would be 90.
    const PhysicalRect expected{.position = {.x = 240, .y = 70}, .size = {1440, 900}};
    EXPECT_EQ(geometry.outer, expected);
    EXPECT_EQ(geometry.inner, expected) << "a frameless window is all client area";
    EXPECT_EQ(geometry.scale_factor, 1.0);
    // The web view's bounds are relative to the window's client area, so they start at (0, 0) and
    // not at (240, 70).
    EXPECT_EQ(window.webview().bounds(),
              (PhysicalRect{.position = {0, 0}, .size = {1440, 900}}));

    const WindowState state = window.state();
    EXPECT_FALSE(state.decorated);
    EXPECT_TRUE(state.resizable);
    EXPECT_TRUE(state.maximizable);
    EXPECT_TRUE(state.minimizable);
    EXPECT_TRUE(state.closable);
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(state.maximized);
    EXPECT_FALSE(state.minimized);
    EXPECT_EQ(window.title(), "Vellico");

    // Labels identify windows, so a second window called main is refused while the first exists.
    const auto duplicate = host_->create_window(main_window(), {.label = "main"});
    EXPECT_FALSE(duplicate.has_value());
  });
}

TEST_F(Win32WindowTest, MaximisedFramelessWindowCoversTheWorkAreaAndNoMore) {
  run([this] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    Window& window = **made;
    window.toggle_maximize();
    pump();
    EXPECT_TRUE(window.is_maximized());
    // The expected height is 1040 and not 1080, so the taskbar's strip stays free; inner equals
    // outer because a maximised window has no frame either.
    EXPECT_EQ(window.geometry().outer, kWorkArea);
    EXPECT_EQ(window.geometry().inner, kWorkArea);
    EXPECT_EQ(webview_->bounds().size, kWorkArea.size);
    // back() on an empty vector is undefined, so the list is checked first.
    ASSERT_FALSE(events_of_kind<window_event::Resized>().empty());
    EXPECT_EQ(events_of_kind<window_event::Resized>().back().size, kWorkArea.size);

    // The same call restores the window, which must return to its size from before and report that
    // size in a new event.
    window.toggle_maximize();
    pump();
    EXPECT_FALSE(window.is_maximized());
    EXPECT_EQ(window.geometry().outer.size, (PhysicalSize{1440, 900}));
    EXPECT_EQ(events_of_kind<window_event::Resized>().back().size, (PhysicalSize{1440, 900}));

    window.minimize();
    pump();
    EXPECT_TRUE(window.state().minimized);
    EXPECT_FALSE(webview_->visible()) << "a minimised window's web view is told it is hidden";
    // show() on a minimised window also has to restore it, and the web view must learn that it is
    // visible again.
    window.show();
    pump();
    EXPECT_FALSE(window.state().minimized);
    EXPECT_TRUE(webview_->visible());
  });
}

// The maximum is set here, while the minimum of 1024 x 640 comes with the shared options.
TEST_F(Win32WindowTest, TheMinimumAndMaximumSizeHoldAgainstAnySizeChange) {
  run([this] {
    WindowOptions options = main_window();
    options.label = "bounded";
    options.max_width = 1600.0;
    options.max_height = 1000.0;
    auto made = host_->create_window(options, {.label = "bounded"});
    ASSERT_TRUE(made.has_value()) << made.error();
    HWND hwnd = static_cast<Win32Window*>(*made)->native();
    // Calls the system directly instead of a Window method, so the limit has to be applied by the
    // window's own message handling. That happens inside the call, so no pump() is needed. The
    // zeros for the position are ignored because of SWP_NOMOVE.
    SetWindowPos(hwnd, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ((*made)->geometry().outer.size, (PhysicalSize{1024, 640}));
    // Both sides are too large, 1900 over 1600 and 1030 over 1000, and both are cut to the
    // maximum.
    SetWindowPos(hwnd, nullptr, 0, 0, 1900, 1030, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ((*made)->geometry().outer.size, (PhysicalSize{1600, 1000}));
  });
}

TEST_F(Win32WindowTest, ResizeBordersAreOnlyOnTheEdgesOfAResizableRestoredWindow) {
  run([this] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    HWND hwnd = static_cast<Win32Window*>(*made)->native();
    // Asks the window as the system does when the mouse moves. The coordinates are those of the
    // screen, and SendMessageW returns the handler's answer directly.
    const auto hit = [hwnd](int x, int y) {
      return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    };
    // The window spans (240, 70) to (1680, 970).
    EXPECT_EQ(hit(240, 500), HTLEFT);
    // The far edges are exclusive, so (1679, 969) is the last pixel inside the window.
    EXPECT_EQ(hit(1679, 969), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(900, 70), HTTOP);
    EXPECT_EQ(hit(900, 500), HTCLIENT);
    (*made)->toggle_maximize();
    pump();
    // x = 0 is now the window's first column, which would be the left border if the window were
    // restored.
    EXPECT_EQ(hit(0, 500), HTCLIENT) << "a maximised window does not resize from its edges";

    // This window opens at the same centred place, so (240, 500) lies on its left edge, where the
    // first window answered HTLEFT.
    WindowOptions fixed = main_window();
    fixed.label = "fixed";
    fixed.resizable = false;
    auto fixed_window = host_->create_window(fixed, {.label = "fixed"});
    ASSERT_TRUE(fixed_window.has_value()) << fixed_window.error();
    EXPECT_FALSE((*fixed_window)->state().resizable);
    // Only resizable was turned off, yet the window can no longer be maximised either.
    EXPECT_FALSE((*fixed_window)->state().maximizable);
    EXPECT_EQ(SendMessageW(static_cast<Win32Window*>(*fixed_window)->native(), WM_NCHITTEST, 0,
                           MAKELPARAM(240, 500)),
              HTCLIENT);
  });
}

TEST_F(Win32WindowTest, ACloseRequestGoesToTheHandlerWhichMayKeepTheWindow) {
  // Set before the window exists, so the first close request is refused.
  prevent_close_ = true;
  Window* window = nullptr;
  const int code = run([&] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    window = *made;
    // close() only asks: the handler is called, and its reply decides whether the window goes.
    window->close();
    pump();
    EXPECT_EQ(events_of_kind<window_event::CloseRequested>().size(), 1u);
    EXPECT_TRUE(events_of_kind<window_event::Destroyed>().empty());
    EXPECT_EQ(host_->window_labels(), std::vector<std::string>{"main"});
    EXPECT_TRUE(window->state().visible);
    // Now the handler lets it go: the window is destroyed and, the last one, ends the loop.
    prevent_close_ = false;
    // The body ends after this without calling quit(), so the loop ends only because the last
    // window is destroyed. The window pointer must not be used from here on.
    window->close();
  }, End::kByItself);
  // A fatal failure in the body would have given 99 instead.
  EXPECT_EQ(code, 0) << "the last window closed";
  // One request was refused and one let through, and only the second led to a Destroyed event.
  EXPECT_EQ(events_of_kind<window_event::CloseRequested>().size(), 2u);
  EXPECT_EQ(events_of_kind<window_event::Destroyed>().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<window_event::Destroyed>(events_.back().second))
      << "Destroyed comes last";
  EXPECT_TRUE(host_->window_labels().empty());
}

TEST_F(Win32WindowTest, TitlesAreUtf8AndTheIconReachesTheSystemInBothSizes) {
  run([this] {
    WindowOptions options = main_window();
    options.title = "Vellico — 更新";
    RgbaImage icon{.width = 16, .height = 16};
    // 256 pixels of four bytes each, in the order red, green, blue, alpha.
    for (int i = 0; i < 16 * 16; ++i) icon.rgba.insert(icon.rgba.end(), {255, 0, 0, 255});
    options.icon = icon;
    auto made = host_->create_window(options, {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    // The system keeps titles as UTF-16, so reading back the same UTF-8 text checks the conversion
    // in both directions.
    EXPECT_EQ((*made)->title(), "Vellico — 更新");
    (*made)->set_title("Ünïcode ✓");
    EXPECT_EQ((*made)->title(), "Ünïcode ✓");

    HWND hwnd = static_cast<Win32Window*>(*made)->native();
    // WM_GETICON lends the window's icon: the handle still belongs to the window, so the test does
    // not destroy it.
    const auto big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
    const auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    ICONINFO info{};
    // GetIconInfo makes new copies of the colour and mask bitmaps, and the caller has to delete
    // both, as the end of the test does.
    ASSERT_TRUE(GetIconInfo(big, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    // The 16 x 16 image must have been scaled to the system's size for large icons.
    EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(colour.bmBitsPixel, 32);
    // The image's red, opaque, read back in the bitmap's own BGRA order.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = colour.bmWidth;
    // A negative height asks for the rows from top to bottom; a positive one would give them
    // bottom up.
    format.bmiHeader.biHeight = -colour.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel, so a row is already a multiple of four bytes and needs no padding.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(colour.bmWidth) * colour.bmHeight * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(colour.bmHeight),
                               pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(rows, colour.bmHeight);
    // Byte offset of the central pixel. For a 32 x 32 icon it is (16 x 32 + 16) x 4 = 2112.
    const std::size_t middle = (static_cast<std::size_t>(colour.bmHeight / 2) * colour.bmWidth +
                                static_cast<std::size_t>(colour.bmWidth / 2)) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + static_cast<std::ptrdiff_t>(middle),
                                        pixels.begin() + static_cast<std::ptrdiff_t>(middle) + 4),
              (std::vector<std::uint8_t>{0, 0, 255, 255}));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  });
}

// Only the refusal is tested: with no button held, the call has to return false.
TEST_F(Win32WindowTest, DraggingNeedsThePrimaryButtonDown) {
  run([this] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_FALSE((*made)->start_dragging()) << "no button is down in the test";
  });
}

TEST_F(Win32WindowTest, TheThemeFollowsTheUsersAppThemeSetting) {
  constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  HKEY key = nullptr;
  // Opened before any value is written, so a failure here leaves the user's setting as it was.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD saved = 1;
  DWORD size = sizeof saved;
  // Remembers whether the value existed at all, because restoring a missing value means deleting
  // it, not writing a default.
  const bool had_value = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&saved), &size) == ERROR_SUCCESS;
  const auto set_light = [key](DWORD light) {
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light),
                   sizeof light);
  };
  // Written before the window is created, so the starting theme is known whatever the user has
  // chosen.
  set_light(1);
  run([&] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ((*made)->theme(), Theme::kLight);
    HWND hwnd = static_cast<Win32Window*>(*made)->native();
    set_light(0);
    // Writing the registry value does not tell the window anything, so the test sends the message
    // Windows broadcasts after such a change. SendMessageW returns once the window has handled it,
    // so the theme can be read at once.
    SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ((*made)->theme(), Theme::kDark);
    // Another setting changed: no theme event.
    SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    set_light(1);
    SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ((*made)->theme(), Theme::kLight);
  });
  // Runs even if an ASSERT in the body failed, since that leaves only the body and run() still
  // returns.
  if (had_value) {
    set_light(saved);
  } else {
    RegDeleteValueW(key, L"AppsUseLightTheme");
  }
  RegCloseKey(key);
  const auto themes = events_of_kind<window_event::ThemeChanged>();
  // One event for each real change, dark and then light. The starting theme and the unrelated
  // setting add none, and the count is asserted before indexing.
  ASSERT_EQ(themes.size(), 2u);
  EXPECT_EQ(themes[0].theme, Theme::kDark);
  EXPECT_EQ(themes[1].theme, Theme::kLight);
}

// A menu of one submenu: a plain item with a shortcut, a checked item, a separator and a
// fullscreen item, which Windows does not show.
MenuSpec file_menu(std::vector<std::uint64_t>& clicks) {
  // The token is the number on_activate receives, so clicks on these entries show up as 7 and 8.
  MenuEntry save{.token = 7, .text = "Save", .accelerator = Accelerator{.control = true, .key = "S"}};
  MenuEntry wrap{.type = MenuEntry::Type::kCheck, .token = 8, .text = "Wrap", .checked = true};
  // A predefined entry without an action is shown as a separator.
  MenuEntry separator{.type = MenuEntry::Type::kPredefined};
  MenuEntry fullscreen{.type = MenuEntry::Type::kPredefined,
                       .predefined = PredefinedAction::kFullscreen};
  MenuEntry file{.type = MenuEntry::Type::kSubmenu,
                 .text = "File",
                 .children = {save, wrap, separator, fullscreen}};
  // The callback keeps a reference to the vector, so the vector has to live as long as the menu
  // can be clicked.
  return {.items = {file}, .on_activate = [&clicks](std::uint64_t token) { clicks.push_back(token); }};
}

// Reads at most 63 characters and cuts off longer texts. The buffer starts zeroed, so a failed
// read gives an empty string.
std::wstring item_text(HMENU menu, UINT position) {
  wchar_t text[64] = {};
  GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
  return text;
}

TEST_F(Win32WindowTest, AMenuBarTakesItsHeightFromTheWebViewAndReportsClicksByToken) {
  std::vector<std::uint64_t> clicks;
  run([&] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    Window& window = **made;
    HWND hwnd = static_cast<Win32Window&>(window).native();
    window.set_menu_bar(file_menu(clicks));

    HMENU bar = GetMenu(hwnd);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(item_text(bar, 0), L"File");
    HMENU file = GetSubMenu(bar, 0);
    // The submenu was given four entries, so this also fixes the positions used below: 0 for Save,
    // 1 for Wrap, 2 for the separator.
    ASSERT_EQ(GetMenuItemCount(file), 3) << "save, wrap, separator; no fullscreen item";
    EXPECT_EQ(item_text(file, 0), L"Save\tCtrl+S");
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));

    const PhysicalRect bounds = window.webview().bounds();
    EXPECT_GT(bounds.size.height, 0u);
    EXPECT_LT(bounds.size.height, 900u) << "the bar's height is no longer the web view's";
    // The window keeps its outer size; the bar takes its rows from the client area, so the inner
    // size shrinks along with the web view.
    EXPECT_EQ(window.geometry().outer.size, (PhysicalSize{1440, 900}));
    EXPECT_EQ(window.geometry().inner.size, bounds.size);

    // The system's command numbers are read from the menu, since they need not equal the tokens.
    const UINT save = GetMenuItemID(file, 0);
    const UINT wrap = GetMenuItemID(file, 1);
    // Sends what Windows sends for a menu click: the command number in the low word and 0 in the
    // high word.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(save, 0), 0);
    // Wrap started out checked, and a click on Save must not change that.
    EXPECT_NE(GetMenuState(file, wrap, MF_BYCOMMAND) & MF_CHECKED, 0u);
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(wrap, 0), 0);
    EXPECT_EQ(GetMenuState(file, wrap, MF_BYCOMMAND) & MF_CHECKED, 0u)
        << "a check item shows its new state";
    // The callback got the entries' tokens in click order, not the command numbers.
    EXPECT_EQ(clicks, (std::vector<std::uint64_t>{7, 8}));

    // An empty option removes the bar, and the web view gets the full 900 rows back.
    window.set_menu_bar(std::nullopt);
    EXPECT_EQ(GetMenu(hwnd), nullptr);
    EXPECT_EQ(window.webview().bounds().size, (PhysicalSize{1440, 900}));
  });
}

TEST_F(Win32WindowTest, AContextMenuHandsTheChosenItemToItsCallback) {
  // Declared outside the body because the callbacks write to it by reference.
  std::vector<std::uint64_t> clicks;
  run([&] {
    auto made = host_->create_window(main_window(), {.label = "main"});
    ASSERT_TRUE(made.has_value()) << made.error();
    HWND hwnd = static_cast<Win32Window*>(*made)->native();
    MenuSpec menu{.items = {MenuEntry{.token = 31, .text = "First"},
                            MenuEntry{.token = 32, .text = "Second"}},
                  .on_activate = [&clicks](std::uint64_t token) { clicks.push_back(token); }};
    // Runs inside the menu's own loop: the keyboard picks the second item.
    host_->post([hwnd] {
      // The first Down selects First, the second Down selects Second, and Return chooses it, which
      // reports token 32. This task has to be posted before popup_menu(), which does not return
      // until the menu is closed.
      for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageW(hwnd, WM_KEYDOWN, key, 0);
      }
    });
    (*made)->popup_menu(std::move(menu), PhysicalPosition{.x = 10, .y = 10});
    // Checked without pump(), so the callback must have run by the time popup_menu() returns.
    EXPECT_EQ(clicks, (std::vector<std::uint64_t>{32}));

    // Closed without a choice: no callback.
    host_->post([] { EndMenu(); });
    (*made)->popup_menu({.items = {MenuEntry{.token = 33, .text = "Third"}},
                         .on_activate = [&clicks](std::uint64_t token) { clicks.push_back(token); }},
                        std::nullopt);
    // The list still holds only the earlier 32; a wrongly reported choice would have added 33.
    EXPECT_EQ(clicks, (std::vector<std::uint64_t>{32}));
  });
}

}  // namespace
}  // namespace vellico::platform::win32
