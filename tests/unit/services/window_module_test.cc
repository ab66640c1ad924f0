// The `window` and `webview` modules through the dispatcher and the compiled-in table, over the
// fake platform: the host's loop runs on a thread of its own, as the UI thread does.
#include "services/window/window_module.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "access/authorization.h"
#include "bridge/dispatcher.h"
#include "services/webview/webview_module.h"
#include "tests/support/fake_platform.h"
#include "tests/unit/services/module_dispatcher.h"

namespace vellico::services {
namespace {

using nlohmann::json;
using platform::Monitor;
using platform::PhysicalRect;

// The work area keeps the origin of the full area and loses 40 pixels of height, so a monitor 1080
// high has a work height of 1040 and one 1440 high has 1400. The JSON expected in the monitor test
// spells these numbers out and has to change with them.
Monitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t width,
                std::uint32_t height, double scale = 1.0) {
  const PhysicalRect area{.position = {.x = x, .y = y}, .size = {.width = width, .height = height}};
  PhysicalRect work = area;
  work.size.height -= 40;  // a panel at the bottom
  return {.name = std::move(name), .area = area, .work_area = work, .scale_factor = scale};
}

// Fixture with two windows, `main` and `second`, and a host loop on a thread of its own. A test
// sends a command with call(), which blocks until the answer comes, and touches window state
// through on_ui(), so that the change happens on the loop's thread. SetUp may set the windows
// directly because that thread does not run yet.
class WindowModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of creation shows in results: get_all_windows and get_all_webviews are expected to
    // list main before second.
    main_ = add_window("main");
    second_ = add_window("second");
    // Inner and outer rectangles differ in each of their four numbers, so a query that reads the
    // wrong one cannot pass by chance.
    main_->set_geometry({.inner = {.position = {.x = 240, .y = 90}, .size = {1440, 900}},
                         .outer = {.position = {.x = 230, .y = 60}, .size = {1460, 940}},
                         .scale_factor = 1.0});
    // The negative x checks that positions stay signed, and the scale of 2.0 tells this window
    // apart from main.
    second_->set_geometry({.inner = {.position = {.x = -10, .y = 5}, .size = {300, 200}},
                           .outer = {.position = {.x = -10, .y = 5}, .size = {300, 200}},
                           .scale_factor = 2.0});
    // The web view begins 28 pixels down and fills the rest of the inner height: 28 + 872 = 900.
    // The second window's web view gets no bounds, and its size is later expected to be 0 by 0.
    main_->fake_webview().set_bounds({.position = {.x = 0, .y = 28}, .size = {1440, 872}});
    second_->set_title("Second");
    second_->set_theme(platform::Theme::kDark);

    auto modules = std::make_shared<bridge::ModuleList>();
    auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
    ASSERT_TRUE(table.has_value());
    // The elements of an initializer list are const, so the loop variable is a copy, and it is
    // that copy which is moved into the module list.
    for (auto module : {make_window_module(host_), make_webview_module(host_)}) {
      modules->add(std::move(module));
    }
    // The invoke key and the frontend origin given here are the ones call() puts into each request
    // head; change them in both places.
    dispatcher_ = std::make_unique<bridge::Dispatcher>(bridge::Dispatcher::Options{
        .invoke_key = "key",
        .authority = std::make_shared<access::AccessControl>(
            std::move(*table), access::OriginPolicy{.frontend = *web::url::parse(kFrontend)}),
        .modules = modules});
    // Started last, when windows, modules and dispatcher are complete. From here on the loop's
    // thread owns the window state.
    loop_ = std::thread([this] { host_.run([] {}); });
  }

  void TearDown() override {
    // The quit has to come before the join, which would otherwise wait for a loop that nobody
    // ends. The join in turn has to happen before the members are destroyed, since destroying a
    // joinable std::thread terminates the process.
    host_.quit(0);
    loop_.join();
  }

  // Window and web view share one label, so "main" selects either kind. The title and the missing
  // decorations are what the `title` and `is_decorated` rows expect. The cast relies on the fake
  // host creating FakeWindow objects.
  testing::FakeWindow* add_window(std::string label) {
    platform::WindowOptions options{.label = label, .title = "Vellico", .decorations = false};
    auto made = host_.create_window(options, {.label = label});
    EXPECT_TRUE(made.has_value());
    return static_cast<testing::FakeWindow*>(*made);
  }

  // Runs `change` on the UI thread and waits for it.
  void on_ui(std::function<void()> change) {
    // The posted lambda refers to `done` and `change` in this frame, and the wait below keeps the
    // frame alive until the change has run. Calling this from the loop's own thread would block
    // it, because the posted work could never start.
    std::promise<void> done;
    host_.post([&] {
      change();
      done.set_value();
    });
    done.get_future().wait();
  }

  // The answer's JSON text, prefixed "error " for an error answer; sent by the web view "main".
  std::string call(std::string_view command, json args = json::object()) {
    // Filled by the responder, from whichever thread answers, while this thread waits in get(). It
    // suits commands that answer with JSON or with an error, the two alternatives that fulfil the
    // promise.
    std::promise<std::string> answer;
    dispatcher_->dispatch(bridge::Request{.head = {.command = std::string(command),
                                                   .origin = *web::url::parse(kFrontend),
                                                   .invoke_key = "key"},
                                          .body = std::move(args)},
                          bridge::Caller{.window_label = "main", .webview_label = "main"},
                          bridge::Responder([&](bridge::Response r) {
                            if (auto* ok = std::get_if<bridge::JsonAnswer>(&r))
                              answer.set_value(ok->json);
                            if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) {
                              answer.set_value("error " + error->json);
                            }
                          }));
    return answer.get_future().get();
  }

  // Declared first and therefore destroyed last, after the dispatcher whose modules were made from
  // this host.
  testing::FakeHost host_;
  testing::FakeWindow* main_ = nullptr;
  testing::FakeWindow* second_ = nullptr;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::thread loop_;
};

TEST_F(WindowModuleTest, QueriesAnswerTheSelectedWindow) {
  struct Case {
    std::string_view command;
    json args;
    std::string_view answer;
  };
  // A label that is absent, null or empty selects the calling window: outer_position with "" gives
  // main's 230,60 and inner_size with null gives 1440 by 900. A label no window has is an error,
  // and the number 7 fails conversion with a message that names both argument and command. The
  // last two commands are expected to be unknown here.
  const Case cases[] = {
      {"scale_factor", json::object(), "1.0"},
      {"scale_factor", {{"label", "second"}}, "2.0"},
      {"inner_position", json::object(), R"({"x":240,"y":90})"},
      {"outer_position", {{"label", ""}}, R"({"x":230,"y":60})"},
      {"inner_size", {{"label", nullptr}}, R"({"width":1440,"height":900})"},
      {"outer_size", {{"label", "main"}}, R"({"width":1460,"height":940})"},
      {"inner_position", {{"label", "second"}}, R"({"x":-10,"y":5})"},
      {"title", json::object(), R"("Vellico")"},
      {"title", {{"label", "second"}}, R"("Second")"},
      {"theme", json::object(), R"("light")"},
      {"theme", {{"label", "second"}}, R"("dark")"},
      {"is_decorated", json::object(), "false"},
      {"is_resizable", json::object(), "true"},
      {"is_maximizable", json::object(), "true"},
      {"is_minimizable", json::object(), "true"},
      {"is_closable", json::object(), "true"},
      {"is_visible", json::object(), "true"},
      {"is_enabled", json::object(), "true"},
      {"is_maximized", json::object(), "false"},
      {"is_minimized", json::object(), "false"},
      {"is_fullscreen", json::object(), "false"},
      {"is_focused", json::object(), "false"},
      {"is_always_on_top", json::object(), "false"},
      {"get_all_windows", json::object(), R"(["main","second"])"},
      {"title", {{"label", "other"}}, R"(error "window not found")"},
      {"close", {{"label", "other"}}, R"(error "window not found")"},
      {"title",
       {{"label", 7}},
       R"(error "invalid args `label` for command `title`: [json.exception.type_error.302] type must be string, but is number")"},
      {"activity_name", json::object(), R"(error "Command activity_name not found")"},
      {"scene_identifier", json::object(), R"(error "Command scene_identifier not found")"},
  };
  for (const auto& c : cases) {
    // Several rows share a command, so the arguments are part of the trace too.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(call("plugin:window|" + std::string(c.command), c.args), c.answer);
  }
}

TEST_F(WindowModuleTest, StateQueriesFollowTheWindow) {
  // Each flag is set to the opposite of what the query table expects of a fresh window, so an
  // answer with a fixed default would fail. The last query below checks that the other window is
  // unaffected.
  on_ui([&] {
    auto& state = main_->mutable_state();
    state.focused = true;
    state.fullscreen = true;
    state.always_on_top = true;
    state.enabled = false;
  });
  EXPECT_EQ(call("plugin:window|is_focused"), "true");
  EXPECT_EQ(call("plugin:window|is_fullscreen"), "true");
  EXPECT_EQ(call("plugin:window|is_always_on_top"), "true");
  EXPECT_EQ(call("plugin:window|is_enabled"), "false");
  EXPECT_EQ(call("plugin:window|is_focused", {{"label", "second"}}), "false");
}

TEST_F(WindowModuleTest, MinimizeAndCloseActOnTheSelectedWindow) {
  // A command without a result answers "null". The two queries that follow show that the label
  // chose the window: second is minimized and main is not.
  EXPECT_EQ(call("plugin:window|minimize", {{"label", "second"}}), "null");
  EXPECT_EQ(call("plugin:window|is_minimized", {{"label", "second"}}), "true");
  EXPECT_EQ(call("plugin:window|is_minimized"), "false");
  // Without a label this closes the window that sent the command, and the answer still has to
  // arrive.
  EXPECT_EQ(call("plugin:window|close"), "null");
  on_ui([&] {
    EXPECT_TRUE(main_->closed());
    EXPECT_FALSE(second_->closed());
  });
}

TEST_F(WindowModuleTest, ToggleMaximizeIgnoresResizabilityAndTheDoubleClickDoesNot) {
  struct Case {
    bool resizable;
    bool maximizable;
    bool maximized;
    bool after_toggle;
    bool after_internal_toggle;
  };
  // The plain toggle inverts `maximized` in each row. The internal one leaves a window that is not
  // resizable alone, and otherwise needs `maximizable` to maximize but not to restore: {true,
  // false, false} stays false, while {true, false, true} goes back to false.
  const Case cases[] = {
      {true, true, false, true, true},    {true, true, true, false, false},
      {true, false, false, true, false},  {true, false, true, false, false},
      {false, true, false, true, false},  {false, true, true, false, true},
      {false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "resizable " << c.resizable << " maximizable "
                                      << c.maximizable << " maximized " << c.maximized);
    for (const auto& [command, expected] :
         {std::pair{"toggle_maximize", c.after_toggle},
          std::pair{"internal_toggle_maximize", c.after_internal_toggle}}) {
      // All three flags are set again before each command, because the first toggle of a row has
      // already changed `maximized`.
      on_ui([&] {
        auto& state = main_->mutable_state();
        state.resizable = c.resizable;
        state.maximizable = c.maximizable;
        state.maximized = c.maximized;
      });
      EXPECT_EQ(call(std::string("plugin:window|") + command), "null");
      EXPECT_EQ(call("plugin:window|is_maximized"), expected ? "true" : "false") << command;
    }
  }
}

TEST_F(WindowModuleTest, StartDraggingMovesOnlyWhileTheButtonIsDown) {
  // The answer is "null" whether or not a drag begins, so the window's drag count is what tells
  // the cases apart.
  EXPECT_EQ(call("plugin:window|start_dragging"), "null");
  on_ui([&] {
    EXPECT_EQ(main_->drags(), 0);
    main_->set_button_down(true);
  });
  EXPECT_EQ(call("plugin:window|start_dragging"), "null");
  on_ui([&] { EXPECT_EQ(main_->drags(), 1); });
}

TEST_F(WindowModuleTest, MonitorRecordsKeepTheirMemberOrderAndNullWhereThereIsNone) {
  // Nothing known yet: no primary, no current monitor, an empty list.
  EXPECT_EQ(call("plugin:window|primary_monitor"), "null");
  EXPECT_EQ(call("plugin:window|current_monitor"), "null");
  EXPECT_EQ(call("plugin:window|available_monitors"), "[]");

  // The two monitors lie side by side: left covers x from 0 up to 1920, right from 1920 up to 1920
  // + 2560 = 4480.
  const Monitor left = monitor("DP-1", 0, 0, 1920, 1080);
  const Monitor right = monitor("HDMI-1", 1920, 0, 2560, 1440, 2.0);
  on_ui([&] {
    // Primary is the right monitor and current is the left one, so mixing up the two queries would
    // show.
    host_.set_monitors({left, right}, right);
    main_->set_monitor(left);
  });
  // Answers are compared as text, so the order of the members and the form of the numbers count,
  // such as 1.0 for a scale.
  const std::string left_json =
      R"({"name":"DP-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
      R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},)"
      R"("scaleFactor":1.0})";
  const std::string right_json =
      R"({"name":"HDMI-1","size":{"width":2560,"height":1440},"position":{"x":1920,"y":0},)"
      R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":2560,"height":1400}},)"
      R"("scaleFactor":2.0})";
  EXPECT_EQ(call("plugin:window|available_monitors"), "[" + left_json + "," + right_json + "]");
  EXPECT_EQ(call("plugin:window|primary_monitor"), right_json);
  EXPECT_EQ(call("plugin:window|current_monitor"), left_json);

  struct Case {
    double x;
    double y;
    std::string answer;
  };
  // The left and top edges belong to a monitor, the right and bottom edges do not: 1919.5 is still
  // on the left one, 1920 is on the right one and 4480 on neither. The full area decides, not the
  // work area, since y = 1079 hits although the left work height ends at 1040.
  const Case points[] = {
      {0, 0, left_json},        {1919.5, 1079, left_json}, {1920, 0, right_json},
      {4479, 1439, right_json}, {4480, 10, "null"},        {100, 1080, "null"},
      {-1, 10, "null"},         {2000, 1500, "null"},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", p.x}, {"y", p.y}}), p.answer);
  }
  EXPECT_EQ(call("plugin:window|monitor_from_point", {{"x", 1}}),
            R"(error "command monitor_from_point missing required key y")");

  // A monitor without a device name.
  on_ui([&] { host_.set_monitors({{.area = {.size = {800, 600}}}}, std::nullopt); });
  // An unset name becomes null instead of an empty string. The work area was not given either and
  // is reported as zeros, not filled in from the area.
  EXPECT_EQ(call("plugin:window|available_monitors"),
            R"([{"name":null,"size":{"width":800,"height":600},"position":{"x":0,"y":0},)"
            R"("workArea":{"position":{"x":0,"y":0},"size":{"width":0,"height":0}},)"
            R"("scaleFactor":1.0}])");
}

TEST_F(WindowModuleTest, CursorPositionIsInFloatingPoint) {
  on_ui([&] { host_.set_cursor_position({.x = 12.5, .y = -3}); });
  // Whole coordinates keep their fraction: -3 comes out as -3.0, unlike the integer positions of
  // windows.
  EXPECT_EQ(call("plugin:window|cursor_position"), R"({"x":12.5,"y":-3.0})");
}

TEST_F(WindowModuleTest, WebviewQueriesSelectByWebviewLabel) {
  struct Case {
    std::string_view command;
    json args;
    std::string_view answer;
  };
  // An empty label falls back to the calling web view, as it does for windows, but an unknown
  // label is reported as a missing web view. The devtools toggle is expected to be an unknown
  // command.
  const Case cases[] = {
      {"get_all_webviews", json::object(),
       R"([{"windowLabel":"main","label":"main"},{"windowLabel":"second","label":"second"}])"},
      {"webview_position", json::object(), R"({"x":0,"y":28})"},
      {"webview_size", {{"label", ""}}, R"({"width":1440,"height":872})"},
      {"webview_size", {{"label", "second"}}, R"({"width":0,"height":0})"},
      {"webview_position", {{"label", "other"}}, R"(error "webview not found")"},
      {"internal_toggle_devtools", json::object(),
       R"(error "Command internal_toggle_devtools not found")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(call("plugin:webview|" + std::string(c.command), c.args), c.answer);
  }
}

}  // namespace
}  // namespace vellico::services
