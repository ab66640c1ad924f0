// The window, webview, monitor, path and image commands end to end: the real shell with the
// compiled command table in Xvfb, its answers held against the X window, and the title bar
// driven by a real pointer. Maximising, iconifying and the system move are a window manager's work,
// so those tests run openbox in the test's X session, as a user's desktop would have a window
// manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/window_session.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::eventually;
using testing::geometry_of;
using testing::has_state;
using testing::HeldDisplay;
using testing::ManagedWindowE2E;
using testing::output_of;
using testing::run_tool;
using testing::Site;
using testing::window_of;
using testing::WindowE2E;

// The variable exists only so that registration runs at static initialisation, before any test
// starts; gtest owns the environment and deletes it. The pointer tests depend on it, because each
// xdotool call is a client that exits at once, and a server left without clients would forget
// where the pointer was put.
const auto* const kHeldDisplay = ::testing::AddGlobalTestEnvironment(new HeldDisplay);

// Queries of the page, answered as {ok} or {err} under their names.
constexpr std::string_view kQueries = R"js(
(async () => {
  await shown();
  const calls = {
    innerSize: ['plugin:window|inner_size'],
    outerSize: ['plugin:window|outer_size', { label: 'main' }],
    innerPosition: ['plugin:window|inner_position'],
    outerPosition: ['plugin:window|outer_position', { label: '' }],
    scaleFactor: ['plugin:window|scale_factor'],
    title: ['plugin:window|title'],
    theme: ['plugin:window|theme'],
    decorated: ['plugin:window|is_decorated'],
    resizable: ['plugin:window|is_resizable'],
    maximizable: ['plugin:window|is_maximizable'],
    minimizable: ['plugin:window|is_minimizable'],
    closable: ['plugin:window|is_closable'],
    maximized: ['plugin:window|is_maximized'],
    minimized: ['plugin:window|is_minimized'],
    fullscreen: ['plugin:window|is_fullscreen'],
    visible: ['plugin:window|is_visible'],
    enabled: ['plugin:window|is_enabled'],
    alwaysOnTop: ['plugin:window|is_always_on_top'],
    windows: ['plugin:window|get_all_windows'],
    other: ['plugin:window|inner_size', { label: 'other' }],
    activity: ['plugin:window|activity_name'],
    monitors: ['plugin:window|available_monitors'],
    current: ['plugin:window|current_monitor'],
    inside: ['plugin:window|monitor_from_point', { x: 100.5, y: 1079 }],
    outside: ['plugin:window|monitor_from_point', { x: -5, y: 10 }],
    below: ['plugin:window|monitor_from_point', { x: 10, y: 1080 }],
    cursor: ['plugin:window|cursor_position'],
    webviews: ['plugin:webview|get_all_webviews'],
    webviewPosition: ['plugin:webview|webview_position'],
    webviewSize: ['plugin:webview|webview_size', { label: 'main' }],
    otherWebview: ['plugin:webview|webview_size', { label: 'other' }],
    devtools: ['plugin:webview|internal_toggle_devtools'],
  };
  const out = {};
  for (const [name, [command, args]] of Object.entries(calls))
    out[name] = await outcome(invoke(command, args));
  post(out, '/report');
})();
)js";

// The page puts each answer under its own name in one object and posts it once, so a refused
// command shows up as an {err} entry instead of stopping the rest. No window manager runs here, so
// nothing adds a frame or moves the window, and inner and outer values coincide.
TEST_F(WindowE2E, QueriesAnswerTheMappedWindowsValues) {
  // The pointer stays where it was put before the shell starts.
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "300", "400"}), 0);
  // GTK_THEME is pinned so that the theme answer does not depend on the settings of the machine.
  // The wrapper is needed because a failed ASSERT inside open() only returns from open(); without
  // it the test would go on with no window.
  ASSERT_NO_FATAL_FAILURE(open(kQueries, {{"GTK_THEME", "Adwaita"}}));
  const json out = report();
  const json screen = json::parse(R"({"width": 1920, "height": 1080})");
  const json monitor = out["monitors"]["ok"][0];

  // The window is centred on the screen: (1920 - 1440) / 2 = 240 and (1080 - 900) / 2 = 90. A
  // missing label and an empty one both answer for the calling window, while an unknown label is
  // an error. Monitor bounds exclude the far edge: y 1079 is the last row inside, y 1080 is
  // already below, and a point on no monitor answers null, not an error.
  const json expected = json::parse(R"({
    "innerSize": {"ok": {"width": 1440, "height": 900}},
    "outerSize": {"ok": {"width": 1440, "height": 900}},
    "innerPosition": {"ok": {"x": 240, "y": 90}},
    "outerPosition": {"ok": {"x": 240, "y": 90}},
    "scaleFactor": {"ok": 1},
    "title": {"ok": "Vellico"},
    "theme": {"ok": "light"},
    "decorated": {"ok": false},
    "resizable": {"ok": true},
    "maximizable": {"ok": true},
    "minimizable": {"ok": true},
    "closable": {"ok": true},
    "maximized": {"ok": false},
    "minimized": {"ok": false},
    "fullscreen": {"ok": false},
    "visible": {"ok": true},
    "enabled": {"ok": true},
    "alwaysOnTop": {"ok": false},
    "windows": {"ok": ["main"]},
    "other": {"err": "window not found"},
    "activity": {"err": "Command activity_name not found"},
    "outside": {"ok": null},
    "below": {"ok": null},
    "cursor": {"ok": {"x": 300, "y": 400}},
    "webviews": {"ok": [{"windowLabel": "main", "label": "main"}]},
    "webviewPosition": {"ok": {"x": 0, "y": 0}},
    "webviewSize": {"ok": {"width": 1440, "height": 900}},
    "otherWebview": {"err": "webview not found"},
    "devtools": {"err": "Command internal_toggle_devtools not found"}
  })");
  // Walking the expected object leaves the monitor answers to the checks further down, and EXPECT
  // lets one run list every mismatch by name.
  for (const auto& [name, answer] : expected.items()) {
    EXPECT_EQ(out[name], answer) << name;
  }
  // Xvfb has one screen, as GDK reports it.
  ASSERT_EQ(out["monitors"]["ok"].size(), 1u) << out["monitors"];
  EXPECT_EQ(monitor["size"], screen);
  EXPECT_EQ(monitor["position"], json::parse(R"({"x": 0, "y": 0})"));
  EXPECT_EQ(monitor["scaleFactor"], 1);
  EXPECT_TRUE(monitor.contains("name") && monitor.contains("workArea")) << monitor;
  // Whole objects are compared, so the name and work area must agree between the three commands
  // even though their values are not pinned.
  EXPECT_EQ(out["current"]["ok"], monitor);
  EXPECT_EQ(out["inside"]["ok"], monitor);

  // The same values as the X server has.
  const auto x = geometry_of(window_);
  // at() throws when xdotool printed no such value, which gtest reports as a failure, so a
  // vanished window cannot pass as zeros.
  EXPECT_EQ(x.at("X"), 240);
  EXPECT_EQ(x.at("Y"), 90);
  EXPECT_EQ(x.at("WIDTH"), 1440);
  EXPECT_EQ(x.at("HEIGHT"), 900);
}

// The path answers depend on the shell's environment, working directory and location, so the test
// fixes or computes each of these. The image part follows one resource through its life: created,
// read twice, closed, then refused. Its creation is not wrapped in outcome(), so if that call is
// rejected the page posts no report at all.
TEST_F(WindowE2E, PathAndImageCommandsFromThePage) {
  // A directory of the test's own, handed over as TMPDIR, makes the temp answer predictable.
  const auto temp = home_ / "tmp";
  std::filesystem::create_directories(temp);
  ASSERT_NO_FATAL_FAILURE(open(R"js(
(async () => {
  const calls = {
    base: ['plugin:path|basename', { path: '/a/b.png', ext: '.png' }],
    baseWhole: ['plugin:path|basename', { path: '/a/b.png' }],
    ext: ['plugin:path|extname', { path: '/a/b.png' }],
    noExt: ['plugin:path|extname', { path: '/a/b' }],
    dir: ['plugin:path|dirname', { path: '/a/b.png' }],
    rootDir: ['plugin:path|dirname', { path: '/' }],
    noBase: ['plugin:path|basename', { path: '/a/..' }],
    join: ['plugin:path|join', { paths: ['a', '..', 'b', 'c/'] }],
    normalize: ['plugin:path|normalize', { path: 'a/./b/../../..' }],
    resolve: ['plugin:path|resolve', { paths: ['x', '/y', 'z'] }],
    resolveHere: ['plugin:path|resolve', { paths: ['x'] }],
    absolute: ['plugin:path|is_absolute', { path: '/a' }],
    relative: ['plugin:path|is_absolute', { path: 'C:\\a' }],
    temp: ['plugin:path|resolve_directory', { directory: 12 }],
    resource: ['plugin:path|resolve_directory', { directory: 11, path: '../../etc/passwd' }],
    unknown: ['plugin:path|resolve_directory', { directory: 99 }],
    fromBytes: ['plugin:image|from_bytes', { bytes: [137, 80, 78, 71] }],
    tray: ['plugin:tray|new', {}],
  };
  const out = {};
  for (const [name, [command, args]] of Object.entries(calls))
    out[name] = await outcome(invoke(command, args));
  const rid = await invoke('plugin:image|new', { rgba: new Uint8Array([1, 2, 3, 4]), width: 1, height: 1 });
  out.ridIsNumber = typeof rid === 'number';
  out.size = await outcome(invoke('plugin:image|size', { rid }));
  out.rgba = await outcome(invoke('plugin:image|rgba', { rid }).then((b) => Array.from(new Uint8Array(b))));
  await invoke('plugin:resources|close', { rid });
  out.closed = await outcome(invoke('plugin:image|size', { rid }));
  out.rid = rid;
  post(out, '/report');
})();)js",
                               {{"TMPDIR", temp.string()}}));
  json out = report();
  // Resource paths are resolved against the launcher's directory. Each ".." in the request turns
  // into a literal "_up_" component, so "../../etc/passwd" stays below that directory.
  const std::string launcher_dir =
      std::filesystem::path(VELLICO_TEST_LAUNCHER).parent_path().string();
  // The shell runs in the test's working directory, which is where a relative path given to
  // resolve starts.
  const std::string cwd = std::filesystem::current_path().string();
  // The double braces matter: {{"ok", "b"}} is an object, whereas {"ok", "b"} would be an array of
  // two strings. Traced: normalising a/./b/../../.. drops ".", cancels b and then a, and keeps the
  // last ".." because nothing is left to cancel. In resolve, the absolute "/y" discards "x" before
  // it, giving /y/z. Join keeps a trailing slash.
  const json expected = {
      {"base", {{"ok", "b"}}},
      {"baseWhole", {{"ok", "b.png"}}},
      {"ext", {{"ok", "png"}}},
      {"noExt", {{"err", "path does not have an extension"}}},
      {"dir", {{"ok", "/a"}}},
      {"rootDir", {{"err", "path does not have a parent"}}},
      {"noBase", {{"err", "path does not have a basename"}}},
      {"join", {{"ok", "b/c/"}}},
      {"normalize", {{"ok", ".."}}},
      {"resolve", {{"ok", "/y/z"}}},
      {"resolveHere", {{"ok", cwd + "/x"}}},
      {"absolute", {{"ok", true}}},
      {"relative", {{"ok", false}}},
      {"temp", {{"ok", temp.string()}}},
      {"resource", {{"ok", launcher_dir + "/_up_/_up_/etc/passwd"}}},
      {"unknown", {{"err", "unknown path"}}},
      {"fromBytes",
       {{"err",
         "decoding image files is not supported by the shell; pass raw RGBA pixels with their "
         "width and height instead"}}},
      {"tray", {{"err", "plugin tray not found"}}},
      {"ridIsNumber", true},
      {"size", {{"ok", {{"width", 1}, {"height", 1}}}}},
      {"rgba", {{"ok", {1, 2, 3, 4}}}},
  };
  for (const auto& [name, answer] : expected.items()) {
    EXPECT_EQ(out[name], answer) << name;
  }
  // The shell picks the id, so the page reports it and the message is built from it; for an id of
  // 7 it would read "The resource id 7 is invalid."
  EXPECT_EQ(out["closed"],
            json({{"err", "The resource id " + out["rid"].dump() + " is invalid."}}));
}

// Counterpart of the light answer above: the ":dark" suffix selects the dark variant of the same
// theme.
TEST_F(WindowE2E, ThemeFollowsADarkVariantOfTheTheme) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(shown().then(() => outcome(invoke('plugin:window|theme')))
                                   .then((theme) => post(theme, '/report'));)js",
                               {{"GTK_THEME", "Adwaita:dark"}}));
  EXPECT_EQ(report(), json::parse(R"({"ok": "dark"})"));
}

// The promise chain fixes the order: the listener is registered before close is invoked. The event
// and the answer go to separate paths, so either may arrive first.
TEST_F(WindowE2E, CloseWithAPageListenerDeliversTheEventAndTheWindowStays) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(
    window.__BRIDGE__.event.listen('bridge://close-requested',
        (e) => post({ event: e.event }, '/event'), { target: { kind: 'Window', label: 'main' } })
      .then(shown)
      .then(() => outcome(invoke('plugin:window|close')))
      .then((answer) => post(answer, '/report'));)js"));
  // A null answer means the close request was accepted, not that the window has gone.
  EXPECT_EQ(report(), json::parse(R"({"ok": null})"));
  EXPECT_EQ(report("/event"), json::parse(R"({"event": "bridge://close-requested"})"));
  // That nothing happens cannot be polled for, so the shell gets a second in which it could
  // wrongly exit.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(alive(*shell_));
  // window_of finds only mapped windows, so this also rules out a hidden or recreated one.
  EXPECT_EQ(window_of(shell_->pid()), window_);
}

// The page reports before it asks for the close, since the process may be gone before anything
// later could be sent.
TEST_F(WindowE2E, CloseWithoutAListenerEndsTheProcessWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(
    shown().then(() => post({}, '/closing')).then(() => invoke('plugin:window|close'));)js"));
  (void)report("/closing");
  const auto status = shell_->wait(20s);
  ASSERT_TRUE(status.has_value()) << "the shell is still running";
  // The code is an exit status only if the process exited by itself, not through a signal.
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

// The same double click must toggle: the first round sets the maximised state and the second
// clears it.
TEST_F(ManagedWindowE2E, DoubleClickOnTheTitleBarMaximisesAndASecondRestores) {
  ASSERT_NO_FATAL_FAILURE(open_at_title_bar());
  const auto before = geometry_of(window_);
  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximise" : "restore");
    // Far enough from the last click that the next two make a double click of their own.
    std::this_thread::sleep_for(1s);
    // Coordinates are relative to the window and set again each round, because maximising moves
    // the title bar away from the pointer. The y of 20 is the middle of the 40-pixel bar.
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", window_, "200", "20"}), 0);
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "click", "--repeat", "2", "--delay", "80", "1"}), 0);
    // The window manager changes the state some time after the clicks, hence the polling;
    // comparing with the flag serves both directions.
    EXPECT_TRUE(eventually([&] {
      return has_state(window_, "_NET_WM_STATE_MAXIMIZED_VERT") == maximised;
    })) << output_of("/usr/bin/xprop -id " + window_ + " _NET_WM_STATE");
    // The size may follow the state property later, so it is awaited separately; 1920 is the full
    // screen width.
    if (maximised) {
      EXPECT_TRUE(eventually([&] { return geometry_of(window_).at("WIDTH") == 1920; }));
    }
  }
  EXPECT_TRUE(eventually([&] { return geometry_of(window_).at("WIDTH") == before.at("WIDTH"); }));
}

// The null answer only shows that the request was made. The hidden state, set by openbox, shows
// that it was carried out.
TEST_F(ManagedWindowE2E, MinimizeIconifiesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(
    shown().then(() => outcome(invoke('plugin:window|minimize')))
      .then((answer) => post(answer, '/report'));)js"));
  EXPECT_EQ(report(), json::parse(R"({"ok": null})"));
  EXPECT_TRUE(eventually([&] { return has_state(window_, "_NET_WM_STATE_HIDDEN"); }))
      << output_of("/usr/bin/xprop -id " + window_ + " _NET_WM_STATE WM_STATE");
}

TEST_F(ManagedWindowE2E, PressingTheTitleBarAndMovingThePointerMovesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(open_at_title_bar());
  const auto before = geometry_of(window_);
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousedown", "1"}), 0);
  // Ten steps of 15 by 9 pixels add up to the 150 by 90 that the window must travel. The pauses
  // spread the motion out as a hand would.
  for (int step = 0; step < 10; ++step) {
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove_relative", "--", "15", "9"}), 0);
    std::this_thread::sleep_for(30ms);
  }
  // The button stays down until the window has followed the pointer: however late the page's
  // request reaches the window, the move it starts keeps the pointer's offset from the press.
  // A move follows motion only, so while waiting the pointer steps aside and back.
  const auto moved = [&] {
    const auto after = geometry_of(window_);
    return after.at("X") == before.at("X") + 150 && after.at("Y") == before.at("Y") + 90;
  };
  // The outcome is stored and checked only after the release, so a window that never follows does
  // not leave the button held down for the next test. The nudges cancel out, so the expected
  // offset stays the same.
  const bool followed = eventually([&] {
    if (moved()) return true;
    (void)run_tool({"/usr/bin/xdotool", "mousemove_relative", "--", "1", "1"});
    (void)run_tool({"/usr/bin/xdotool", "mousemove_relative", "--", "-1", "-1"});
    return false;
  });
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mouseup", "1"}), 0);
  EXPECT_TRUE(followed) << "before " << before.at("X") << "," << before.at("Y") << " after "
                        << geometry_of(window_).at("X") << "," << geometry_of(window_).at("Y");
  // A single look after a pause, not a poll: the window must still be in the right place, not
  // merely pass through it.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(moved()) << "the window moved on after the button was released";
}

// Press and release come back to back, so the button is already up when the page's drag request
// reaches the shell. Such a request must not leave the window attached to the pointer.
TEST_F(ManagedWindowE2E, AClickThatEndsBeforeTheRequestArrivesMovesNothing) {
  ASSERT_NO_FATAL_FAILURE(open_at_title_bar());
  const auto before = geometry_of(window_);
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "click", "1"}), 0);
  // Time for a late request to arrive and take effect before the pointer moves.
  std::this_thread::sleep_for(500ms);
  // Had a move started, it would follow the pointer now.
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove_relative", "--", "120", "80"}), 0);
  std::this_thread::sleep_for(500ms);
  const auto after = geometry_of(window_);
  // Exact equality holds because a move in progress would have shifted the window by up to 120 by
  // 80 pixels.
  EXPECT_EQ(after.at("X"), before.at("X"));
  EXPECT_EQ(after.at("Y"), before.at("Y"));
}

}  // namespace
}  // namespace vellico
