// Channels and events end to end: the real shell in Xvfb, its page scripts in WebKitGTK, a
// channel whose middle message is fetched, listen/emit/unlisten, and the window's built-in
// events caused from outside the process (a resize, a window manager's close request).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/page_harness.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::Site;

using ChannelsEventsE2E = testing::PageTest;

// `listen` registers a page listener the way the page API does and returns its event id.
constexpr std::string_view kPrelude = R"js(
const I = window.__BRIDGE_INTERNALS__;
const report = (out, path = '/report') =>
  fetch(path, { method: 'POST', body: JSON.stringify(out) });
const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, ms) {
  for (const end = Date.now() + ms; !check() && Date.now() < end;) await sleep(20);
}
const listen = (event, target, handler) =>
  I.invoke('plugin:event|listen', { event, target, handler: I.transformCallback(handler) });
)js";

std::string page(std::string_view script) {
  return "<!doctype html><html><head><meta charset=utf-8></head><body><script>" +
         std::string(kPrelude) + std::string(script) + "</script></body></html>";
}

// Output of `command` on standard output (the test's own tools, never the shell under test).
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The mapped top-level window of `pid`, as xdotool names it (a decimal X id); empty if none
// shows up within 15 s.
std::string window_of(pid_t pid) {
  for (int i = 0; i < 75; ++i) {
    const std::string found = output_of("/usr/bin/xdotool search --onlyvisible --pid " +
                                        std::to_string(pid) + " 2>/dev/null");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

int run_tool(std::vector<std::string> argv) {
  ChildProcess tool(std::move(argv));
  auto status = tool.wait(20s);
  if (!status || !status->exited) return -1;
  return status->code;
}

// What a window manager's close button does: a WM_DELETE_WINDOW client message. Xvfb runs no
// window manager and xdotool cannot send one; Debian's python3 with python3-xlib can (the
// first python3 on PATH may be another interpreter without that module).
constexpr const char* kSendDelete = R"py(
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
message = protocol.event.ClientMessage(
    window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
w.send_event(message, event_mask=X.NoEventMask)
d.sync()
)py";

int request_close(const std::string& window) {
  return run_tool({"/usr/bin/python3", "-c", kSendDelete, window});
}

TEST_F(ChannelsEventsE2E, ChannelMessagesReachThePageInSendOrderThoughTheMiddleOneIsFetched) {
  // The page end of a channel, reduced to what the test needs: store messages by index,
  // deliver them in order, stop at the end marker. `arrived` keeps the raw arrival order.
  Site site({{"/", page(R"js(
    (async () => {
      const delivered = [];
      const arrived = [];
      const early = new Map();
      let next = 0;
      let end = null;
      const id = I.transformCallback((m) => {
        arrived.push(m.end ? 'end' : m.index);
        if (m.end) end = m.index; else early.set(m.index, m.message);
        for (; early.has(next); next++) {
          const message = early.get(next);
          early.delete(next);
          delivered.push({ index: next, bytes: JSON.stringify(message).length,
                           sample: message.slice(0, 3) });
        }
        if (end !== null && next === end) I.unregisterCallback(id);
      });
      const result = await settle(I.invoke('plugin:e2e|stream',
          { channel: '__CHANNEL__:' + id, sizes: [10, 100000, 10] }));
      await until(() => end !== null && next === end, 10000);
      report({ result, delivered, arrived, end,
               stillRegistered: id in I.callbacks || (I.callbacks.has && I.callbacks.has(id)) });
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  EXPECT_EQ(out["result"], json({{"ok", 3}}));
  EXPECT_EQ(out["delivered"], json::parse(R"([
    {"index": 0, "bytes": 10, "sample": "xxx"},
    {"index": 1, "bytes": 100000, "sample": "xxx"},
    {"index": 2, "bytes": 10, "sample": "xxx"}])"));
  EXPECT_EQ(out["end"], 3);
  EXPECT_EQ(out["arrived"].size(), 4U) << out["arrived"];
  EXPECT_EQ(out["stillRegistered"], false);
}

TEST_F(ChannelsEventsE2E, ListenEmitEmitToAndUnlisten) {
  Site site({{"/", page(R"js(
    (async () => {
      const heard = [];
      const hear = (tag) => (e) => heard.push([tag, e.event, e.payload, e.id]);
      const ids = {
        any: await listen('greet', { kind: 'Any' }, hear('any')),
        main: await listen('greet', { kind: 'Window', label: 'main' }, hear('main')),
        other: await listen('greet', { kind: 'Window', label: 'other' }, hear('other')),
        app: await listen('greet', { kind: 'App' }, hear('app')),
      };
      const answers = [];
      answers.push(await I.invoke('plugin:event|emit', { event: 'greet', payload: { n: 1 } }));
      await until(() => heard.length >= 4, 5000);
      answers.push(await I.invoke('plugin:event|emit_to',
          { target: { kind: 'AnyLabel', label: 'main' }, event: 'greet', payload: 2 }));
      await until(() => heard.length >= 6, 5000);
      answers.push(await I.invoke('plugin:event|unlisten', { event: 'greet', eventId: ids.any }));
      answers.push(await I.invoke('plugin:event|emit_to',
          { target: { kind: 'App' }, event: 'greet' }));
      await until(() => heard.length >= 7, 5000);
      await sleep(300);  // nothing more may arrive
      const badName = await settle(I.invoke('plugin:event|listen',
          { event: 'a b', target: { kind: 'Any' }, handler: 1 }));
      report({ ids, answers, heard, badName, unicode: await settle(
          listen('事件:événement/1', { kind: 'Any' }, () => {})) });
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  // A fresh run's first event id is 0.
  EXPECT_EQ(out["ids"], json::parse(R"({"any": 0, "main": 1, "other": 2, "app": 3})"));
  EXPECT_EQ(out["answers"], json::parse("[null, null, null, null]"));
  EXPECT_EQ(out["heard"], json::parse(R"([
    ["any", "greet", {"n": 1}, 0], ["main", "greet", {"n": 1}, 1],
    ["other", "greet", {"n": 1}, 2], ["app", "greet", {"n": 1}, 3],
    ["any", "greet", 2, 0], ["main", "greet", 2, 1],
    ["app", "greet", null, 3]])"));
  EXPECT_EQ(out["badName"],
            json({{"err",
                   "invalid args `event` for command `listen`: Event name must include "
                   "only alphanumeric characters, `-`, `/`, `:` and `_`."}}));
  EXPECT_EQ(out["unicode"], json({{"ok", 4}}));
}

// The page listens for `event` on the main window, says /ready, and reports each delivery.
std::string window_listener_page(std::string_view event) {
  return page("listen('" + std::string(event) + R"js(', { kind: 'Window', label: 'main' },
        (e) => report(e, '/event')).then(() => report({}, '/ready'));)js");
}

TEST_F(ChannelsEventsE2E, ResizingTheWindowDeliversTheResizeEventInPhysicalPixels) {
  Site site({{"/", page(R"js(
    listen('bridge://resize', { kind: 'Window', label: 'main' }, (e) => {
      if (e.payload.width === 1100 && e.payload.height === 700) report(e, '/event');
    }).then(() => report({}, '/ready'));)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  ASSERT_TRUE(site.server().wait_for_path("/ready", 60s)) << shell->stderr_text();
  const std::string window = window_of(shell->pid());
  ASSERT_FALSE(window.empty()) << "no mapped window of the shell";
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowsize", window, "1100", "700"}), 0);
  const json event = wait_report(site.server(), *shell, "/event");
  EXPECT_EQ(event["event"], "bridge://resize");
  // Xvfb's scale factor is 1: physical pixels are the X window's own size.
  EXPECT_EQ(event["payload"], json::parse(R"({"width": 1100, "height": 700})"));
  EXPECT_EQ(event["id"], 0);
}

TEST_F(ChannelsEventsE2E, AListenerTakesOverTheCloseRequestAndTheWindowStays) {
  Site site({{"/", window_listener_page("bridge://close-requested")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  ASSERT_TRUE(site.server().wait_for_path("/ready", 60s)) << shell->stderr_text();
  const std::string window = window_of(shell->pid());
  ASSERT_FALSE(window.empty()) << "no mapped window of the shell";
  ASSERT_EQ(request_close(window), 0);
  const json event = wait_report(site.server(), *shell, "/event");
  EXPECT_EQ(event, json::parse(R"({"event": "bridge://close-requested", "payload": null,
                                   "id": 0})"));
  // Only the event was delivered: the window and the process are still there.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(alive(*shell));
  EXPECT_EQ(window_of(shell->pid()), window);
}

TEST_F(ChannelsEventsE2E, WithoutAListenerTheCloseRequestClosesTheWindowAndEndsTheProcess) {
  // A listener for another window does not take the request over.
  Site site({{"/", page(R"js(
    listen('bridge://close-requested', { kind: 'Window', label: 'other' }, () => {})
        .then(() => report({}, '/ready'));)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  ASSERT_TRUE(site.server().wait_for_path("/ready", 60s)) << shell->stderr_text();
  const std::string window = window_of(shell->pid());
  ASSERT_FALSE(window.empty()) << "no mapped window of the shell";
  ASSERT_EQ(request_close(window), 0);
  const auto status = shell->wait(20s);
  ASSERT_TRUE(status.has_value()) << "the shell is still running";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace vellico
