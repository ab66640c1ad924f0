// The Win32 host's task queue on a real message loop, and the window's pure geometry. Needs no
// display: the queue's window is a message-only one.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32/host_win32.h"
#include "platform/win32/window_win32.h"

namespace vellico::platform::win32 {
namespace {

// Runs the host's task queue on its real message loop and checks the geometry and menu text
// functions as plain calls with fixed numbers. The queue tests get their host from a factory whose
// web view callback only returns an error, so they work without a window. Their work starts before
// run() or in the callback given to it, run() blocks until quit() is called, and most results are
// compared once it has returned. Tasks write to local variables of the test body, which outlive
// the loop. The geometry and menu tests need no host.
std::unique_ptr<Host> make_host() {
  auto host = make_win32_host(
      {},
      [](HWND, const WebViewOptions&, const WebViewHooks&)
          -> std::expected<std::unique_ptr<EmbeddedWebView>, std::string> {
        return std::unexpected("no web view in this test");
      },
      nullptr);
  // The streamed part is evaluated only when the check fails, so error() is not read from a host
  // that was made.
  EXPECT_TRUE(host.has_value()) << host.error();
  // A failure gives null instead of ending the test here, so each caller asserts on the pointer
  // before using it.
  return host ? std::move(*host) : nullptr;
}

// Four threads post 2000 tasks each, and every task appends its number to the list of the thread
// that posted it. Order is compared within one list only, because the threads interleave
// differently on each run.
TEST(Win32HostQueue, TasksFromManyThreadsRunOnTheUiThreadInTheOrderEachThreadPostedThem) {
  auto host = make_host();
  ASSERT_TRUE(host);
  constexpr int kThreads = 4;
  constexpr int kTasksPerThread = 2000;
  // Written by the tasks only, on the UI thread.
  std::vector<std::vector<int>> seen(kThreads);
  bool all_on_ui_thread = true;
  bool before_run_ran = false;
  // Posted while no loop is running yet, so the queue has to keep it until run() starts.
  host->post([&] { before_run_ran = true; });

  const int code = host->run([&] {
    EXPECT_TRUE(before_run_ran) << "a task posted before run() runs before on_ready";
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kTasksPerThread; ++i) {
          // A task can run after its poster has left both loops, so t and i are copied; what is
          // captured by reference belongs to the test body.
          host->post([&, t, i] {
            all_on_ui_thread = all_on_ui_thread && host->on_ui_thread();
            seen[static_cast<std::size_t>(t)].push_back(i);
          });
        }
      });
    }
    // post() never waits for the loop, so the UI thread may wait for the posters.
    for (auto& poster : posters) poster.join();
    // The callback holds the UI thread until here, so the posted tasks are still waiting when
    // quit(7) is called. The size checks below therefore also require that quitting lets the tasks
    // already queued run first.
    host->quit(7);
  });

  EXPECT_EQ(code, 7);
  EXPECT_TRUE(all_on_ui_thread);
  for (int t = 0; t < kThreads; ++t) {
    const auto& order = seen[static_cast<std::size_t>(t)];
    // Stops the test on a wrong count, before the loop below indexes up to 1999.
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasksPerThread)) << "thread " << t;
    for (int i = 0; i < kTasksPerThread; ++i) {
      ASSERT_EQ(order[static_cast<std::size_t>(i)], i) << "thread " << t;
    }
  }
}

// The thread that made the host counts as the UI thread even before run() is called.
TEST(Win32HostQueue, OnUiThreadHoldsOnlyForTheLoopThread) {
  auto host = make_host();
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->on_ui_thread());
  // Starts as true so that only an answer from the other thread can turn it false; join() makes
  // that write visible here.
  bool elsewhere = true;
  std::thread([&] { elsewhere = host->on_ui_thread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(Win32HostQueue, NothingPostedAfterQuitRunsAndDroppedTasksAreFreed) {
  auto host = make_host();
  ASSERT_TRUE(host);
  std::vector<std::string> ran;
  // Each task to be dropped holds a copy of this pointer, so its use count shows whether one of
  // them is still kept somewhere.
  auto witness = std::make_shared<int>(0);
  const int code = host->run([&] {
    host->post([&] { ran.push_back("before quit"); });
    // The task posted before this line still runs, while the one posted after it must not,
    // although both come from the same callback.
    host->quit(3);
    host->post([&, witness] { ran.push_back("after quit"); });
    // From another thread, while the loop is still running.
    std::thread([&, witness] { host->post([&, witness] { ran.push_back("other thread"); }); })
        .join();
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ran, std::vector<std::string>{"before quit"});
  // The loop has ended: a post now is dropped at once, and nothing kept the dropped tasks.
  host->post([&, witness] { ran.push_back("after the loop"); });
  EXPECT_EQ(ran, std::vector<std::string>{"before quit"});
  // Only the test's own pointer is left. The host is still alive at this point, so the tasks were
  // freed by the queue and not by the host's destructor.
  EXPECT_EQ(witness.use_count(), 1);
}

TEST(Win32HostQueue, QuitFromAnotherThreadEndsTheLoop) {
  auto host = make_host();
  ASSERT_TRUE(host);
  // Declared outside the callback because destroying a std::thread that has not been joined ends
  // the program; it is joined once run() has returned.
  std::thread quitter;
  const int code = host->run([&] { quitter = std::thread([&] { host->quit(42); }); });
  quitter.join();
  EXPECT_EQ(code, 42);
}

// One row of the hit test table; the name is printed when its row fails.
struct HitCase {
  const char* name;
  PhysicalPosition point;
  HitRegion expected;
};

TEST(Win32WindowGeometry, HitTestFindsEdgesAndCornersOfTheWindowRectangle) {
  // A window at (100, 200), 800 x 600, with 8-pixel borders: corners reach 16 pixels along
  // each edge.
  const PhysicalRect window{.position = {.x = 100, .y = 200}, .size = {.width = 800, .height = 600}};
  // The far edges are exclusive: 100 + 800 = 900, so x = 899 is the last column and the right
  // border is 892 to 899. At y = 201, x = 115 is 15 pixels in and still a corner, while 116 is 16
  // pixels in and only the top edge. Points outside the rectangle give kClient.
  const HitCase cases[] = {
      {"middle", {500, 500}, HitRegion::kClient},
      {"just inside the left border", {108, 500}, HitRegion::kClient},
      {"left edge", {100, 500}, HitRegion::kLeft},
      {"left border's last pixel", {107, 500}, HitRegion::kLeft},
      {"right edge", {899, 500}, HitRegion::kRight},
      {"right border's first pixel", {892, 500}, HitRegion::kRight},
      {"top edge", {500, 200}, HitRegion::kTop},
      {"bottom edge", {500, 799}, HitRegion::kBottom},
      {"top-left corner", {100, 200}, HitRegion::kTopLeft},
      {"top edge near the left corner", {115, 201}, HitRegion::kTopLeft},
      {"left edge near the top corner", {101, 215}, HitRegion::kTopLeft},
      {"top edge past the corner", {116, 201}, HitRegion::kTop},
      {"top-right corner", {899, 200}, HitRegion::kTopRight},
      {"bottom-left corner", {100, 799}, HitRegion::kBottomLeft},
      {"bottom-right corner", {899, 799}, HitRegion::kBottomRight},
      {"right edge near the bottom corner", {898, 785}, HitRegion::kBottomRight},
      {"outside, left", {99, 500}, HitRegion::kClient},
      {"outside, past the right edge", {900, 500}, HitRegion::kClient},
      {"outside, below", {500, 800}, HitRegion::kClient},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit_test(window, c.point, 8), c.expected) << c.name;
  }
}

TEST(Win32WindowGeometry, HitTestOnNegativeCoordinatesAndTinyWindows) {
  // A window on a monitor left of the primary one.
  const PhysicalRect left_monitor{.position = {.x = -1920, .y = -40},
                                  .size = {.width = 1000, .height = 700}};
  EXPECT_EQ(hit_test(left_monitor, {-1920, -40}, 6), HitRegion::kTopLeft);
  // The right edge is -1920 + 1000 = -920, exclusive, so -921 is the last column.
  EXPECT_EQ(hit_test(left_monitor, {-921, 300}, 6), HitRegion::kRight);
  EXPECT_EQ(hit_test(left_monitor, {-1500, 300}, 6), HitRegion::kClient);
  // Too small for two borders: each half belongs to its own edge.
  const PhysicalRect tiny{.position = {.x = 0, .y = 0}, .size = {.width = 10, .height = 100}};
  // With a width of 10, both x = 4 and x = 5 lie within 8 pixels of either side; the split falls
  // at the middle, 5.
  EXPECT_EQ(hit_test(tiny, {4, 50}, 8), HitRegion::kLeft);
  EXPECT_EQ(hit_test(tiny, {5, 50}, 8), HitRegion::kRight);
  // No border, no resizing.
  EXPECT_EQ(hit_test(left_monitor, {-1920, -40}, 0), HitRegion::kClient);
}

TEST(Win32WindowGeometry, ResizeBordersAndSizesFollowTheScale) {
  EXPECT_EQ(resize_border(1.0), 6);
  EXPECT_EQ(resize_border(1.5), 9);
  EXPECT_EQ(resize_border(2.0), 12);
  // 6 x 0.01 would round to 0, which means no resizing, so the border never goes below one pixel
  // here.
  EXPECT_EQ(resize_border(0.01), 1);
  EXPECT_EQ(to_physical(1440.0, 1.25), 1800);
  EXPECT_EQ(to_physical(900.0, 1.75), 1575);
  // Halves round up: 640.5 becomes 641.
  EXPECT_EQ(to_physical(640.5, 1.0), 641);
  // A value too large for 32 bits stops at the largest one instead of overflowing.
  EXPECT_EQ(to_physical(1e12, 1.0), std::numeric_limits<std::int32_t>::max());
}

TEST(Win32WindowGeometry, CentringKeepsTheWindowOnItsWorkArea) {
  // The primary monitor with a 40-pixel taskbar at the bottom.
  const PhysicalRect work{.position = {.x = 0, .y = 0}, .size = {.width = 1920, .height = 1040}};
  // Half of what is left over on each axis: (1920 - 1440) / 2 = 240 and (1040 - 900) / 2 = 70.
  EXPECT_EQ(centred({1440, 900}, work),
            (PhysicalRect{.position = {.x = 240, .y = 70}, .size = {1440, 900}}));
  // A monitor left of the primary one, its taskbar at the top.
  const PhysicalRect left{.position = {.x = -2560, .y = 48}, .size = {.width = 2560, .height = 1392}};
  // x is -2560 + (2560 - 1800) / 2 = -2180. y is 48 + 267 / 2, and the odd pixel is dropped: 48 +
  // 133 = 181.
  EXPECT_EQ(centred({1800, 1125}, left).position, (PhysicalPosition{.x = -2180, .y = 181}));
  // Larger than the work area: its top-left corner stays on it.
  EXPECT_EQ(centred({2000, 1200}, work).position, (PhysicalPosition{.x = 0, .y = 0}));
}

TEST(Win32WindowGeometry, TrackSizesScaleTheOptionsAndLeaveMissingSidesOpen) {
  const WindowOptions main_window{.min_width = 1024.0, .min_height = 640.0};
  // 1024 x 1.5 = 1536 and 640 x 1.5 = 960. With neither maximum given, max stays empty and is not
  // filled with a default.
  const auto at_150 = track_sizes(main_window, 1.5);
  ASSERT_TRUE(at_150.min);
  EXPECT_EQ(*at_150.min, (PhysicalSize{.width = 1536, .height = 960}));
  EXPECT_FALSE(at_150.max);

  // Each limit has one side only. The missing minimum height becomes 0, and the missing maximum
  // width a number too large to restrict a window.
  const auto width_only = track_sizes({.min_width = 300.0, .max_height = 500.0}, 2.0);
  ASSERT_TRUE(width_only.min && width_only.max);
  EXPECT_EQ(*width_only.min, (PhysicalSize{.width = 600, .height = 0}));
  EXPECT_EQ(width_only.max->height, 1000u);
  EXPECT_GE(width_only.max->width, 1u << 30);

  EXPECT_FALSE(track_sizes({}, 1.0).min);
}

// Windows reads a single ampersand in menu text as the mark of an access key, so a literal one is
// doubled. A tab separates the text from the shortcut.
TEST(Win32Menu, ItemTextsKeepAmpersandsAndShowTheirShortcut) {
  struct Case {
    const char* text;
    std::optional<Accelerator> accelerator;
    const char* expected;
  };
  // Modifiers appear in the fixed order Ctrl, Alt, Shift, Win. Some keys get a shorter label, and
  // Plus becomes the sign itself, hence the double plus in Ctrl+Shift++.
  const Case cases[] = {
      {"Save", Accelerator{.control = true, .key = "S"}, "Save\tCtrl+S"},
      {"Tom & Jerry", std::nullopt, "Tom && Jerry"},
      {"Zoom in", Accelerator{.control = true, .shift = true, .key = "Plus"}, "Zoom in\tCtrl+Shift++"},
      {"All", Accelerator{.control = true, .shift = true, .alt = true, .super = true, .key = "F12"},
       "All\tCtrl+Alt+Shift+Win+F12"},
      {"Back", Accelerator{.alt = true, .key = "Left"}, "Back\tAlt+Left"},
      {"Leave", Accelerator{.key = "Escape"}, "Leave\tEsc"},
      {"Next page", Accelerator{.key = "PageDown"}, "Next page\tPgDn"},
      {"Path", Accelerator{.control = true, .key = "Backslash"}, "Path\tCtrl+\\"},
  };
  for (const auto& c : cases) {
    const MenuEntry entry{.text = c.text, .accelerator = c.accelerator};
    EXPECT_EQ(menu_item_text(entry), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vellico::platform::win32
