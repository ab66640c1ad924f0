// Native menus end to end: the real shell with the compiled command table in Xvfb, a menu made
// by the page through the page API, shown as the window's menu bar or as a context menu, and
// clicked with a real pointer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/window_session.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HeldDisplay;
using testing::run_tool;
using testing::WindowE2E;

const auto* const kHeldDisplay = ::testing::AddGlobalTestEnvironment(new HeldDisplay);

using MenuE2E = WindowE2E;

// Clicks the primary button at (x, y) of the shell's window.
void click_at(const std::string& window, int x, int y) {
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(x),
                      std::to_string(y)}),
            0);
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "click", "1"}), 0);
}

TEST_F(MenuE2E, AWindowMenuShowsABarAboveTheWebviewAndItsClickReachesThePage) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(
(async () => {
  await shown();
  const { Menu } = window.__BRIDGE__.menu;
  const bounds = async () => ({
    position: await invoke('plugin:webview|webview_position'),
    size: await invoke('plugin:webview|webview_size'),
  });
  const out = { before: await bounds() };
  const clicked = (id) => post({ id }, '/clicked');
  const menu = await Menu.new({ items: [
    { text: 'File', items: [
      { id: 'open-file', text: 'Open', action: clicked },
      { id: 'close-file', text: 'Close', action: clicked },
    ] },
  ] });
  out.previous = await outcome(menu.setAsWindowMenu());
  out.after = await bounds();
  // What the page itself measures once GTK has laid the window out again.
  await pause(500);
  out.inner = { width: window.innerWidth, height: window.innerHeight };
  post(out, '/report');
})();)js"));
  const json out = report();
  EXPECT_EQ(out["before"], json::parse(R"({"position": {"x": 0, "y": 0},
                                           "size": {"width": 1440, "height": 900}})"));
  EXPECT_EQ(out["previous"], json::parse(R"({"ok": null})"));
  const int bar = out["after"]["position"]["y"].get<int>();
  EXPECT_GT(bar, 10) << out;
  EXPECT_LT(bar, 80) << out;
  EXPECT_EQ(out["after"]["position"]["x"], 0);
  EXPECT_EQ(out["after"]["size"], json({{"width", 1440}, {"height", 900 - bar}}));
  EXPECT_EQ(out["inner"], out["after"]["size"]);

  // "File" opens its menu; its second item, below the bar, is "Close".
  ASSERT_NO_FATAL_FAILURE(click_at(window_, 20, bar / 2));
  std::this_thread::sleep_for(700ms);
  ASSERT_NO_FATAL_FAILURE(click_at(window_, 40, bar + 40));
  EXPECT_EQ(report("/clicked"), json::parse(R"({"id": "close-file"})"));
}

TEST_F(MenuE2E, APopupAtAPositionShowsThereAndItsClickReachesThePage) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(
(async () => {
  await shown();
  const { Menu } = window.__BRIDGE__.menu;
  const { LogicalPosition } = window.__BRIDGE__.dpi;
  const clicked = (id) => post({ id }, '/clicked');
  const menu = await Menu.new({ items: [
    { id: 'first', text: 'First', action: clicked },
    { id: 'second', text: 'Second', action: clicked },
  ] });
  document.addEventListener('click', () => {
    menu.popup(new LogicalPosition(400, 300))
      .then(() => post({ shown: true }, '/shown'), (err) => post({ err: String(err) }, '/shown'));
  }, { once: true });
  post({}, '/ready');
})();)js"));
  (void)report("/ready");
  // A click far from where the menu is asked to show.
  ASSERT_NO_FATAL_FAILURE(click_at(window_, 900, 700));
  EXPECT_EQ(report("/shown"), json::parse(R"({"shown": true})"));
  std::this_thread::sleep_for(700ms);
  ASSERT_NO_FATAL_FAILURE(click_at(window_, 430, 300 + 40));
  EXPECT_EQ(report("/clicked"), json::parse(R"({"id": "second"})"));
}

}  // namespace
}  // namespace vellico
