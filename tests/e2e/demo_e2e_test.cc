// The demo frontend in the real shell, served by tools/demo_server.py on free 127.0.0.1 ports:
// each panel shows what the host and the X server say, and the LAN service's cookie outlives a
// restart. The page posts the text of its panels to the demo server, which keeps each report
// as a file the test reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/page_harness.h"
#include "tests/e2e/x_window.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::eventually;
using testing::geometry_of;
using testing::HeldDisplay;
using testing::run_tool;
using testing::window_of;

const auto* const kHeldDisplay = ::testing::AddGlobalTestEnvironment(new HeldDisplay);

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DemoE2E : public testing::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    reports_ = home_ / "reports";
    std::filesystem::create_directories(reports_);
    const auto ports_file = home_ / "ports.json";
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", VELLICO_DEMO_SERVER, "--port", "0", "--lan-port", "0", "--root",
        VELLICO_DEMO_ROOT, "--report-dir", reports_.string(), "--ports-file",
        ports_file.string()});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ports_file); }))
        << "the demo server did not start\n"
        << server_->stderr_text();
    const json ports = json::parse(read_text(ports_file));
    front_ = "http://127.0.0.1:" + std::to_string(ports.at("front").get<int>()) + "/";
  }

  void start_shell() {
    shell_ = launch(front_, /*table=*/true);
    window_ = window_of(shell_->pid());
    ASSERT_FALSE(window_.empty()) << "no mapped window of the shell\n" << shell_->stderr_text();
  }

  // Closes the window as a window manager would and waits for the shell to end.
  void stop_shell() {
    EXPECT_EQ(testing::request_close(window_), 0);
    EXPECT_TRUE(shell_->wait(20s).has_value()) << "the shell did not end on close";
    shell_.reset();
  }

  // The panel values of the newest report from `first` on that satisfies `ready`, waiting up
  // to 60 s for one; the last values seen (or null) after a failure.
  json values_when(const std::function<bool(const json&)>& ready, std::size_t first = 0) {
    json last;
    for (int i = 0; i < 600; ++i) {
      // Only the newest report counts: older ones show values that have changed since.
      if (const std::size_t n = report_count(); n > first) {
        last = json::parse(read_text(reports_ / report_name(n - 1)));
        if (ready(last.at("values"))) return last;
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no report as expected; the last:\n"
                  << last.dump(1) << "\nshell stderr:\n"
                  << (shell_ ? shell_->stderr_text() : "");
    return last;
  }

  // The first report with every panel filled: the LAN stream is the last to finish.
  json filled(std::size_t first = 0) {
    return values_when(
        [](const json& v) { return v.value("lan.stream", "").ends_with("done"); }, first);
  }

  std::size_t report_count() const {
    std::size_t n = 0;
    while (std::filesystem::exists(reports_ / report_name(n))) ++n;
    return n;
  }
  static std::string report_name(std::size_t n) { return "report-" + std::to_string(n) + ".json"; }

  // A real click at the centre of the page element the report names.
  void click(const json& report, const std::string& id) {
    const json& at = report.at("buttons").at(id);
    ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--window", window_,
                        std::to_string(at.at("x").get<int>()),
                        std::to_string(at.at("y").get<int>()), "click", "1"}),
              0);
  }

  bool stderr_has(const std::string& text) {
    return eventually([&] { return shell_->stderr_text().find(text) != std::string::npos; });
  }

  std::filesystem::path reports_;
  std::unique_ptr<ChildProcess> server_;
  std::string front_;
  std::unique_ptr<ChildProcess> shell_;
  std::string window_;
};

TEST_F(DemoE2E, PanelsShowTheHostsValues) {
  ASSERT_NO_FATAL_FAILURE(start_shell());
  const json report = filled();
  ASSERT_TRUE(report.is_object());
  const json& values = report.at("values");
  SCOPED_TRACE(values.dump(1));

  const auto x = geometry_of(window_);
  const auto size = [](int w, int h) { return std::to_string(w) + " x " + std::to_string(h); };
  struct Case {
    const char* key;
    std::string shown;
  };
  const Case cases[] = {
      // Xvfb's one screen at scale 1, and the frameless window as the X server has it.
      {"window.physicalSize", size(x.at("WIDTH"), x.at("HEIGHT"))},
      {"window.innerSize", size(x.at("WIDTH"), x.at("HEIGHT"))},
      {"window.position", std::to_string(x.at("X")) + ", " + std::to_string(x.at("Y"))},
      {"window.scaleFactor", "1"},
      {"monitor.size", "1920 x 1080"},
      {"app.name", "Vellico"},
      {"app.version", VELLICO_VERSION},
      {"app.identifier", "com.vellico.desktop"},
      {"lan.status", "200 OK"},
      {"lan.cookieFirst", "(none)"},
      {"lan.cookieNext", "demo_visits=1"},
      {"lan.stream", "65536 of 65536 bytes, done"},
  };
  for (const auto& c : cases) EXPECT_EQ(values.value(c.key, ""), c.shown) << c.key;
  EXPECT_NE(values.value("lan.headers", "").find("x-demo-service: lan"), std::string::npos);
  EXPECT_NE(values.value("window.theme", ""), "unknown");
  EXPECT_NE(values.value("monitor.workArea", "").find(" at "), std::string::npos);

  // Resized by the X server, the window panel follows and the event is listed.
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowsize", window_, "1200", "760"}), 0);
  ASSERT_TRUE(eventually([&] { return geometry_of(window_).at("WIDTH") == 1200; }));
  const json resized = values_when([](const json& v) {
    return v.value("window.physicalSize", "") == "1200 x 760" &&
           v.value("events", "").find("bridge://resize") != std::string::npos;
  });
  ASSERT_TRUE(resized.is_object());

  // The buttons reach the desktop through the opener (the launcher's stand-in records them).
  ASSERT_NO_FATAL_FAILURE(click(resized, "reveal"));
  const std::string root = std::filesystem::canonical(VELLICO_DEMO_ROOT).string();
  EXPECT_TRUE(stderr_has("opener reveal " + root + ": " + root + "/index.html"))
      << shell_->stderr_text();
  ASSERT_NO_FATAL_FAILURE(click(resized, "external-link"));
  EXPECT_TRUE(stderr_has("opener open_url https://example.org/")) << shell_->stderr_text();
  stop_shell();
}

TEST_F(DemoE2E, TheServicesCookieOutlivesARestart) {
  ASSERT_NO_FATAL_FAILURE(start_shell());
  const json first = filled();
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["values"].value("lan.cookieNext", ""), "demo_visits=1");
  stop_shell();

  const std::size_t before = report_count();
  ASSERT_NO_FATAL_FAILURE(start_shell());
  const json second = filled(before);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["values"].value("lan.cookieFirst", ""), "demo_visits=2");
  EXPECT_EQ(second["values"].value("lan.cookieNext", ""), "demo_visits=3");
  stop_shell();
}

}  // namespace
}  // namespace vellico
