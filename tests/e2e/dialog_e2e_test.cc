// Native dialogs end to end: the real shell in Xvfb with openbox managing the display, the
// page's dialog commands (allowed by the test launcher's authority, which the shipped command
// table never is) and the blocking show from a worker thread, answered with real keys and
// clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/page_harness.h"
#include "tests/e2e/x_window.h"
#include "tests/support/temp_dir.h"

namespace vellico {
namespace {

using nlohmann::json;
using testing::ChildProcess;
using testing::eventually;
using testing::geometry_of;
using testing::output_of;
using testing::run_tool;
using testing::Site;
using testing::start_window_manager;

const auto* const kHeldDisplay = ::testing::AddGlobalTestEnvironment(new testing::HeldDisplay);

// Runs the page's dialogs one after the other, each once the last has answered, and posts each
// outcome ({ok} or {err}) to /result.
constexpr std::string_view kPage = R"html(<!doctype html><html><body><script>
const invoke = window.__BRIDGE__.core.invoke;
const post = (out, path) => fetch(path, { method: 'POST', body: JSON.stringify(out) });
const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
const goStop = { message: 'Deploy now?', title: 'Go or stop',
                 buttons: { OkCancelCustom: ['Go', 'Stop'] } };
const prompt = { accept: 'Update now', decline: 'Later' };
const steps = [
  ['plugin:dialog|message', goStop],
  ['plugin:dialog|message', goStop],
  ['plugin:dialog|message', goStop],
  ['plugin:e2e|prompt', prompt],
  ['plugin:e2e|prompt', prompt],
  ['plugin:dialog|save', { options: { title: 'Export picture', defaultPath: '{DIR}/picture',
                                      filters: [{ name: 'Images', extensions: ['png', 'jpg'] }] } }],
];
(async () => {
  while (document.visibilityState !== 'visible') await new Promise((r) => setTimeout(r, 50));
  for (const [command, args] of steps) await post(await outcome(invoke(command, args)), '/result');
})();
</script></body></html>)html";

class DialogE2E : public testing::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    manager_ = start_window_manager(home_ / "openbox");
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    shell_.reset();
    manager_.reset();
    PageTest::TearDown();
  }

  // The visible window titled exactly `title`, once it is the active one (it has the keyboard
  // focus); empty if that does not happen.
  std::string focused_dialog(const std::string& title) {
    std::string found;
    eventually([&] {
      found = output_of("/usr/bin/xdotool search --onlyvisible --name '^" + title + "$'");
      found = found.substr(0, found.find('\n'));
      return !found.empty() && output_of("/usr/bin/xdotool getactivewindow") == found + "\n";
    });
    return output_of("/usr/bin/xdotool getactivewindow") == found + "\n" ? found : "";
  }

  // Clicks the right half of the dialog's button row: the second of two buttons, which share
  // the row's width.
  static void click_second_button(const std::string& window) {
    const auto size = geometry_of(window);
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", window,
                        std::to_string(size.at("WIDTH") * 3 / 4),
                        std::to_string(size.at("HEIGHT") - 20), "click", "1"}),
              0);
  }

  // Whether the window is transient for another (a dialog modal to its owner).
  static bool has_owner(const std::string& window) {
    return output_of("/usr/bin/xprop -id " + window + " WM_TRANSIENT_FOR").find("window id") !=
           std::string::npos;
  }

  json result(std::size_t nth) { return wait_report(site_->server(), *shell_, "/result", nth); }

  std::unique_ptr<ChildProcess> manager_;
  std::unique_ptr<Site> site_;
  std::unique_ptr<ChildProcess> shell_;
};

TEST_F(DialogE2E, MessageDialogsAnswerTheKeysAndClicksOfTheUser) {
  testing::TempDir folder;
  std::string page(kPage);
  testing::replace_all(page, "{DIR}", folder.path().string());
  site_ = std::make_unique<Site>(std::map<std::string, std::string>{{"/", page}});
  shell_ = launch(site_->server().url("/"));

  // The accept button is the default: Return presses it.
  auto dialog = focused_dialog("Go or stop");
  ASSERT_FALSE(dialog.empty()) << shell_->stderr_text();
  EXPECT_TRUE(has_owner(dialog));
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "Return"}), 0);
  EXPECT_EQ(result(0), json({{"ok", "Go"}}));

  dialog = focused_dialog("Go or stop");
  ASSERT_FALSE(dialog.empty());
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "Escape"}), 0);
  EXPECT_EQ(result(1), json({{"ok", "Cancel"}}));

  dialog = focused_dialog("Go or stop");
  ASSERT_FALSE(dialog.empty());
  click_second_button(dialog);
  EXPECT_EQ(result(2), json({{"ok", "Stop"}}));

  // The blocking show from a worker: the prompt has no owner, yet comes up with the focus.
  dialog = focused_dialog("Update prompt");
  ASSERT_FALSE(dialog.empty()) << shell_->stderr_text();
  EXPECT_FALSE(has_owner(dialog));
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "Return"}), 0);
  EXPECT_EQ(result(3), json({{"ok", {{"accepted", true}, {"answer", "Update now"}}}}));

  dialog = focused_dialog("Update prompt");
  ASSERT_FALSE(dialog.empty());
  click_second_button(dialog);
  EXPECT_EQ(result(4), json({{"ok", {{"accepted", false}, {"answer", "Later"}}}}));

  // The save dialog starts in the folder and proposes the name with the first filter's
  // extension; Return saves under it.
  dialog = focused_dialog("Export picture");
  ASSERT_FALSE(dialog.empty()) << shell_->stderr_text();
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "key", "Return"}), 0);
  EXPECT_EQ(result(5), json({{"ok", (folder.path() / "picture.png").string()}}));
}

}  // namespace
}  // namespace vellico
