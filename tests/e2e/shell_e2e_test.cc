// The real shell in a real X server: the window the manifest describes, the page it loads,
// and website data that outlives a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/e2e/page_harness.h"
#include "tests/e2e/x_window.h"

// Xlib's macros (None, Bool, Status) collide with GoogleTest's names: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vellico {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;

// The page reports what it finds in storage, then stores a value in localStorage and a
// persistent cookie, then says so.
constexpr std::string_view kPage = R"html(<!doctype html>
<html><head><title>e2e</title></head><body><p>e2e page</p><script>
(async () => {
  const ls = localStorage.getItem('e2e-key') ?? '';
  await fetch('/report?ls=' + encodeURIComponent(ls) + '&cookie=' + encodeURIComponent(document.cookie));
  localStorage.setItem('e2e-key', 'kept');
  document.cookie = 'e2e_cookie=kept; max-age=86400; path=/';
  await fetch('/stored');
  // The page may not open windows, and nothing grants it permissions.
  const popup = window.open('/popup');
  const notification = typeof Notification === 'undefined'
      ? 'unsupported' : await Notification.requestPermission();
  await fetch('/policy?popup=' + (popup === null) + '&notification=' + notification);
})();
</script></body></html>)html";

HttpResponse serve(const HttpRequest& request) {
  if (request.path() == "/") {
    return {.status = 200,
            .reason = "OK",
            .headers = {{"Content-Type", "text/html; charset=utf-8"}},
            .body = std::string(kPage)};
  }
  return {.status = 204, .reason = "No Content", .headers = {}, .body = {}};
}

std::string query_value(const std::string& target, const std::string& key) {
  const auto start = target.find(key + "=");
  if (start == std::string::npos) return {};
  const auto value_start = start + key.size() + 1;
  return target.substr(value_start, target.find('&', value_start) - value_start);
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A 32-bit-format property of `window` as longs (Xlib's representation).
std::vector<long> long_property(Display* display, Window window, const char* name) {
  Atom atom = XInternAtom(display, name, True);
  if (atom == None) return {};
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, window, atom, 0, 64, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

// The mapped top-level window of process `pid` titled `title`, or None.
Window find_window(Display* display, pid_t pid, const std::string& title) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    return None;
  }
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    const auto pids = long_property(display, children[i], "_NET_WM_PID");
    if (pids.empty() || pids[0] != pid) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

Window wait_for_window(Display* display, pid_t pid, const std::string& title) {
  for (int i = 0; i < 300; ++i) {
    if (Window w = find_window(display, pid, title); w != None) return w;
    std::this_thread::sleep_for(50ms);
  }
  return None;
}

// What a window manager's close button does: a WM_DELETE_WINDOW client message.
void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Each test opens and closes its own display connection; without one client held for the run,
// Xvfb resets between tests and the next connection may be refused.
const auto* const kHeldDisplay = ::testing::AddGlobalTestEnvironment(new testing::HeldDisplay);

class ShellE2E : public testing::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_NE(display_, nullptr) << "no X display: run this test under xvfb-run";
  }

  std::unique_ptr<ChildProcess> launch(const HttpServer& server) {
    return PageTest::launch(server.url("/"));
  }

  DisplayPtr display_;
};

TEST_F(ShellE2E, FramelessCentredWindowLoadsThePageAndKeepsWebsiteDataAcrossRestarts) {
  HttpServer server(serve);
  auto shell = launch(server);

  // The page was requested, and the page's own script ran.
  const auto first_report = server.wait_for_path("/report", 60s);
  ASSERT_TRUE(first_report) << "the page never reported; stderr:\n" << shell->stderr_text();
  EXPECT_EQ(query_value(first_report->target, "ls"), "");
  EXPECT_EQ(query_value(first_report->target, "cookie"), "");
  ASSERT_TRUE(server.wait_for_path("/stored", 30s));
  EXPECT_EQ(server.requests().front().path(), "/");
  const auto policy = server.wait_for_path("/policy", 30s);
  ASSERT_TRUE(policy);
  EXPECT_EQ(query_value(policy->target, "popup"), "true");  // window.open() gave null
  EXPECT_EQ(query_value(policy->target, "notification"), "denied");

  Display* display = display_.get();
  const Window window = wait_for_window(display, shell->pid(), "Vellico");
  ASSERT_NE(window, None) << "no mapped window titled Vellico";

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
  EXPECT_EQ(attributes.width, 1440);
  EXPECT_EQ(attributes.height, 900);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  const int screen_height = DisplayHeight(display, DefaultScreen(display));
  EXPECT_EQ(x, (screen_width - 1440) / 2);
  EXPECT_EQ(y, (screen_height - 900) / 2);

  // No window manager runs under Xvfb, so the hints are what shows "no frame": the Motif
  // hints' flags announce decorations (bit 1) and the decorations field is 0.
  const auto motif = long_property(display, window, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_TRUE(motif[0] & 2);
  EXPECT_EQ(motif[2], 0);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, window, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 1024);
  EXPECT_EQ(hints.min_height, 640);

  // No second window or web view was made for the page.
  for (const auto& request : server.requests()) EXPECT_NE(request.path(), "/popup");

  // Closing the window ends the process normally.
  request_close(display, window);
  const auto status = shell->wait(30s);
  ASSERT_TRUE(status) << "the shell did not exit after its window was closed";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);

  // Data and cache folders private to the user.
  const auto data_dir = home_ / "data" / "com.vellico.desktop";
  const auto cache_dir = home_ / "cache" / "com.vellico.desktop";
  for (const auto& dir : {data_dir, cache_dir}) {
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << dir;
    // Opened up before the second launch, which must close them again.
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
  }

  // A second launch with the same data folder sees what the first one stored.
  auto again = launch(server);
  const auto second_report = server.wait_for_path("/report", 60s, 1);
  ASSERT_TRUE(second_report) << "stderr:\n" << again->stderr_text();
  EXPECT_EQ(query_value(second_report->target, "ls"), "kept");
  EXPECT_EQ(query_value(second_report->target, "cookie"), "e2e_cookie%3Dkept");
  const Window second = wait_for_window(display, again->pid(), "Vellico");
  ASSERT_NE(second, None);
  request_close(display, second);
  ASSERT_TRUE(again->wait(30s));
  for (const auto& dir : {data_dir, cache_dir}) {
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << dir;
  }
}

TEST_F(ShellE2E, ADataFolderThatIsASymbolicLinkEndsStartUp) {
  std::filesystem::create_directories(home_ / "elsewhere");
  std::filesystem::create_directories(home_ / "data");
  const auto data_dir = home_ / "data" / "com.vellico.desktop";
  std::filesystem::create_directory_symlink(home_ / "elsewhere", data_dir);
  HttpServer server(serve);
  auto shell = launch(server);
  const auto status = shell->wait(30s);
  ASSERT_TRUE(status) << "the shell kept running";
  EXPECT_FALSE(status->exited && status->code == 0);
  EXPECT_NE(shell->stderr_text().find("failed to start Vellico desktop: " + data_dir.string() +
                                      " is a symbolic link"),
            std::string::npos)
      << shell->stderr_text();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vellico
