// Window events through the fake platform: the built-in events and their payloads, the close
// request a page listener takes over, and the clean-up when a window is destroyed.
#include "shell/window_events.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"
#include "tests/support/recording_page.h"

namespace vellico::shell {
namespace {

using bridge::EventTarget;
using bridge::TargetKind;
namespace we = platform::window_event;

// Each test starts with one real fake window, "main", on host_, and a WebViewState whose three
// stores the event handler under test works on. "side" is a second web view known only to those
// stores: it has a recording page but no window, which is enough to show what another web view
// hears or keeps. Tests set up state through state_, fire an event, then read the pages and the
// stores.
class WindowEventsTest : public ::testing::Test {
 protected:
  // The handler goes in before any window exists. The window is made inside run(), and quit(0)
  // ends that run at once, so test bodies execute after the loop with "main" already listed in
  // host_.windows().
  WindowEventsTest() {
    host_.set_window_event_handler(window_event_handler(state_, host_));
    host_.run([this] {
      ASSERT_TRUE(host_.create_window({.label = "main"}, {.label = "main"}).has_value());
      host_.quit(0);
    });
  }

  // Registers a listener as the page of that label would, using the label as both window and web
  // view name. Registering sends a script to the page, so its record is emptied here; a later
  // take() then returns deliveries alone and can be compared exactly.
  bridge::EventId listen(std::string_view event, EventTarget target,
                         const std::string& label = "main", const std::string& document = "") {
    // Any label other than "main" gets side_, so a third label would share that page's record.
    const auto& page = label == "main" ? main_ : side_;
    const auto id = state_.events->listen(
        {.window_label = label, .webview_label = label, .document_id = document, .page = page},
        event, target, 1);
    page->take();  // the listen script
    return id;
  }

  // Returns what the handler told the platform: kPreventClose keeps the window open, kProceed lets
  // the event run its course.
  platform::WindowEventReply fire(const platform::WindowEvent& event,
                                  std::string_view label = "main") {
    return host_.fire_window_event(label, event);
  }

  // Shared stores, so a test sees what the handler dropped. Being declared before host_, state_ is
  // destroyed after it.
  WebViewState state_{.pending = std::make_shared<bridge::PendingPayloads>(),
                      .resources = std::make_shared<bridge::Resources>(),
                      .events = std::make_shared<bridge::Events>()};
  vellico::testing::FakeHost host_;
  std::shared_ptr<vellico::testing::RecordingPage> main_ =
      std::make_shared<vellico::testing::RecordingPage>();
  std::shared_ptr<vellico::testing::RecordingPage> side_ =
      std::make_shared<vellico::testing::RecordingPage>();
};

TEST_F(WindowEventsTest, NativeEventsBecomeBuiltInEventsForTheWindowsListeners) {
  // Payloads are compared as text inside the delivery script, so key order matters: height stands
  // before width.
  const struct {
    platform::WindowEvent event;
    const char* name;
    const char* payload;
  } cases[] = {
      {we::Resized{{.width = 1100, .height = 700}}, "bridge://resize",
       R"({"height":700,"width":1100})"},
      {we::Moved{{.x = -5, .y = 20}}, "bridge://move", R"({"x":-5,"y":20})"},
      {we::Focused{true}, "bridge://focus", "null"},
      {we::Focused{false}, "bridge://blur", "null"},
      {we::ScaleFactorChanged{.scale_factor = 2.0, .size = {.width = 2880, .height = 1800}},
       "bridge://scale-change", R"({"scaleFactor":2.0,"size":{"height":1800,"width":2880}})"},
      {we::ThemeChanged{platform::Theme::kDark}, "bridge://theme-changed", R"("dark")"},
      {we::ThemeChanged{platform::Theme::kLight}, "bridge://theme-changed", R"("light")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mine = listen(c.name, {.kind = TargetKind::kWindow, .label = "main"});
    const auto any = listen(c.name, {.kind = TargetKind::kAny, .label = ""}, "side");
    // Listeners for another window, and an AnyLabel listener, do not hear a window's events.
    listen(c.name, {.kind = TargetKind::kWindow, .label = "side"}, "side");
    listen(c.name, {.kind = TargetKind::kAnyLabel, .label = "main"});
    EXPECT_EQ(fire(c.event), platform::WindowEventReply::kProceed);
    // The expected script carries one listener id, so a delivery that also reached the AnyLabel
    // listener on this page would not match.
    EXPECT_EQ(main_->take(),
              std::vector<std::string>{bridge::delivery_script(c.name, c.payload, {mine})});
    EXPECT_EQ(side_->take(),
              std::vector<std::string>{bridge::delivery_script(c.name, c.payload, {any})});
    state_.events->forget_webview("main");
    state_.events->forget_webview("side");
  }
}

TEST_F(WindowEventsTest, AMatchingListenerTakesOverTheCloseRequest) {
  constexpr std::string_view kClose = "bridge://close-requested";
  // A listener takes the close over when its target covers the window itself: kWindow,
  // kWebviewWindow or kAny. kAnyLabel and kWebview do not count, even with the label "main".
  const struct {
    const char* what;
    EventTarget target;
    bool takes_over;
  } cases[] = {
      {"Window main", {.kind = TargetKind::kWindow, .label = "main"}, true},
      {"WebviewWindow main", {.kind = TargetKind::kWebviewWindow, .label = "main"}, true},
      {"Any", {.kind = TargetKind::kAny, .label = ""}, true},
      {"AnyLabel main", {.kind = TargetKind::kAnyLabel, .label = "main"}, false},
      {"Window side", {.kind = TargetKind::kWindow, .label = "side"}, false},
      {"Webview main", {.kind = TargetKind::kWebview, .label = "main"}, false},
  };
  // One window serves all rows, so the rows that prevent the close come first. After the first
  // kProceed the window counts as closed, and the check that it is still open could no longer
  // hold.
  auto* window = host_.windows().front();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = listen(kClose, c.target);
    const auto reply = fire(we::CloseRequested{});
    if (c.takes_over) {
      EXPECT_EQ(reply, platform::WindowEventReply::kPreventClose);
      EXPECT_FALSE(window->closed());
      EXPECT_EQ(main_->take(),
                std::vector<std::string>{bridge::delivery_script(kClose, "null", {id})});
    } else {
      EXPECT_EQ(reply, platform::WindowEventReply::kProceed);
      EXPECT_TRUE(window->closed());
      EXPECT_TRUE(main_->take().empty());
    }
    // A leftover listener would decide the next row: the "Any" one would still prevent the close
    // in the "AnyLabel main" row.
    state_.events->unlisten(kClose, id);
  }
}

TEST_F(WindowEventsTest, ADestroyedWindowsWebViewLosesItsBridgeState) {
  state_.pending->park("main", bridge::JsonAnswer{"[1]"});
  const auto parked_elsewhere = state_.pending->park("side", bridge::JsonAnswer{"[2]"});
  // Reports through the caller's flag that the store holding it called close().
  struct Probe final : bridge::Resource {
    explicit Probe(bool& closed) : closed_(closed) {}
    void close() override { closed_ = true; }
    bool& closed_;
  };
  bool webview_closed = false;
  bool window_closed = false;
  bool app_closed = false;
  state_.resources->webview("main")->add(std::make_shared<Probe>(webview_closed));
  state_.resources->window("main")->add(std::make_shared<Probe>(window_closed));
  state_.resources->app()->add(std::make_shared<Probe>(app_closed));
  listen("saved", {.kind = TargetKind::kAny, .label = ""});
  // Listens from the other web view, since the listeners of "main" are dropped by the same event
  // that is being announced.
  const auto other = listen("bridge://destroyed", {.kind = TargetKind::kAny, .label = ""}, "side");

  EXPECT_EQ(fire(we::Destroyed{}), platform::WindowEventReply::kProceed);
  EXPECT_EQ(side_->take(), std::vector<std::string>{
                               bridge::delivery_script("bridge://destroyed", "null", {other})});
  EXPECT_EQ(state_.pending->take("main", 0), std::nullopt);
  EXPECT_TRUE(state_.pending->take("side", parked_elsewhere).has_value());
  // Resources held for the web view and for the window are closed with it, while those of the
  // application stay open.
  EXPECT_TRUE(webview_closed);
  EXPECT_TRUE(window_closed);
  EXPECT_FALSE(app_closed);
  // The emit itself succeeds; nothing arrives because the "saved" listener of "main" went with its
  // window.
  ASSERT_TRUE(state_.events->emit("saved", nullptr).has_value());
  EXPECT_TRUE(main_->take().empty());
}

TEST_F(WindowEventsTest, CreationIsAnnouncedToEveryPage) {
  const auto created = listen("bridge://window-created", {.kind = TargetKind::kApp, .label = ""});
  // The target names window "x" while the created one is "tool". It is still told, so targets do
  // not filter these two events.
  const auto webview =
      listen("bridge://webview-created", {.kind = TargetKind::kWindow, .label = "x"}, "side");
  announce_created(*state_.events, "tool");
  EXPECT_EQ(main_->take(), std::vector<std::string>{bridge::delivery_script(
                               "bridge://window-created", R"({"label":"tool"})", {created})});
  EXPECT_EQ(side_->take(), std::vector<std::string>{bridge::delivery_script(
                               "bridge://webview-created", R"({"label":"tool"})", {webview})});
}

TEST_F(WindowEventsTest, ANewDocumentKeepsOnlyItsOwnListenersAndPayloads) {
  // The earlier document "old" listens for close requests and has a payload parked; the new
  // document "new" listened before the commit signal arrived.
  constexpr std::string_view kClose = "bridge://close-requested";
  const EventTarget any{.kind = TargetKind::kAny, .label = ""};
  listen(kClose, any, "main", "old");
  const auto early = listen("saved", any, "main", "new");
  const auto old_payload = state_.pending->park("main", bridge::JsonAnswer{"1"}, "old");
  const auto new_payload = state_.pending->park("main", bridge::JsonAnswer{"2"}, "new");
  const auto side = listen("saved", any, "side", "elsewhere");

  // Clean-up takes two steps. The commit only asks the page for its document id; the answer "new"
  // then drops what "main" holds under other ids. Until that answer comes the shell cannot tell
  // which entries are stale.
  EXPECT_EQ(fire(we::DocumentCommitted{}), platform::WindowEventReply::kProceed);
  auto& webview = host_.windows().front()->fake_webview();
  ASSERT_FALSE(webview.evaluated().empty());
  EXPECT_EQ(webview.evaluated().back(), kDocumentIdQuery);
  webview.answer_queries("new");

  // The old document no longer holds the window open, and its payload is gone; the new
  // document's listener and payload stay, as does everything of another web view.
  EXPECT_EQ(fire(we::CloseRequested{}), platform::WindowEventReply::kProceed);
  EXPECT_EQ(state_.pending->take("main", old_payload, "old"), std::nullopt);
  EXPECT_TRUE(state_.pending->take("main", new_payload, "new").has_value());
  // The count covers both web views: one listener in document "new" of "main" and one on "side".
  // An emit error would read as 0 and fail.
  ASSERT_EQ(state_.events->emit("saved", nullptr).value_or(0), 2u);
  EXPECT_EQ(main_->take(),
            std::vector<std::string>{bridge::delivery_script("saved", "null", {early})});
  EXPECT_EQ(side_->take(),
            std::vector<std::string>{bridge::delivery_script("saved", "null", {side})});
}

TEST_F(WindowEventsTest, ADocumentWithoutTheBridgeKeepsNothing) {
  listen("saved", {.kind = TargetKind::kAny, .label = ""}, "main", "old");
  state_.pending->park("main", bridge::JsonAnswer{"1"}, "old");
  fire(we::DocumentCommitted{});
  // No value means the page has no document id to give, so nothing of "main" can belong to it and
  // all of it is dropped.
  host_.windows().front()->fake_webview().answer_queries(std::nullopt);
  // value_or(1) keeps a failed emit from passing as zero listeners.
  EXPECT_EQ(state_.events->emit("saved", nullptr).value_or(1), 0u);
  EXPECT_EQ(state_.pending->take("main", 0, "old"), std::nullopt);
}

}  // namespace
}  // namespace vellico::shell
