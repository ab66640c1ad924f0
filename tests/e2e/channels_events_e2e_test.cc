// Channels and events end to end: the real shell in Xvfb, its page scripts in WebKitGTK, a
// channel whose middle message is fetched, listen/emit/unlisten, and the window's built-in
// events caused from outside the process (a resize, a window manager's close request).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/page_harness.h"
#include "tests/e2e/x_window.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::request_close;
using testing::run_tool;
using testing::Site;
using testing::window_of;

using ChannelsEventsE2E = testing::PageTest;

// The page API (`__BRIDGE__`) as the frontend uses it, and a few helpers.
constexpr std::string_view kPrelude = R"js(
const { core, event, window: win } = window.__BRIDGE__;
const report = (out, path = '/report') =>
  fetch(path, { method: 'POST', body: JSON.stringify(out) });
const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The window object of this page (before the metadata script exists, made by its label).
const mainWindow = () =>
  window.__BRIDGE_INTERNALS__.metadata ? win.getCurrentWindow() : new win.Window('main');
async function until(check, ms) {
  for (const end = Date.now() + ms; !check() && Date.now() < end;) await sleep(20);
}
)js";

std::string page(std::string_view script) {
  return "<!doctype html><html><head><meta charset=utf-8></head><body><script>" +
         std::string(kPrelude) + std::string(script) + "</script></body></html>";
}

TEST_F(ChannelsEventsE2E, ChannelMessagesReachThePageInSendOrderThoughTheMiddleOneIsFetched) {
  // The middle message is parked and fetched by a second request, so it arrives after the
  // third; the page's Channel puts it back in order by its index.
  Site site({{"/", page(R"js(
    (async () => {
      const delivered = [];
      const channel = new core.Channel((message) =>
        delivered.push({ bytes: JSON.stringify(message).length, sample: message.slice(0, 3) }));
      const result = await settle(core.invoke('plugin:e2e|stream',
          { channel, sizes: [10, 100000, 10] }));
      // The end marker unregisters the channel's callback once every message is delivered.
      await until(() => !window.__BRIDGE_INTERNALS__.callbacks.has(channel.id), 10000);
      report({ result, delivered,
               ended: !window.__BRIDGE_INTERNALS__.callbacks.has(channel.id) });
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  EXPECT_EQ(out["result"], json({{"ok", 3}}));
  EXPECT_EQ(out["delivered"], json::parse(R"([
    {"bytes": 10, "sample": "xxx"},
    {"bytes": 100000, "sample": "xxx"},
    {"bytes": 10, "sample": "xxx"}])"));
  EXPECT_EQ(out["ended"], true);
}

TEST_F(ChannelsEventsE2E, ListenEmitEmitToAndUnlisten) {
  Site site({{"/", page(R"js(
    (async () => {
      const heard = [];
      const hear = (tag) => (e) => heard.push([tag, e.event, e.payload, e.id]);
      const main = mainWindow();
      const unlistenAny = await event.listen('greet', hear('any'));
      await main.listen('greet', hear('main'));
      await event.listen('greet', hear('other'), { target: { kind: 'Window', label: 'other' } });
      await event.listen('greet', hear('app'), { target: { kind: 'App' } });
      await event.emit('greet', { n: 1 });
      await until(() => heard.length >= 4, 5000);
      await event.emitTo('main', 'greet', 2);
      await until(() => heard.length >= 6, 5000);
      await unlistenAny();
      await event.emitTo({ kind: 'App' }, 'greet');
      await until(() => heard.length >= 7, 5000);
      await sleep(300);  // nothing more may arrive
      const badName = await settle(event.listen('a b', () => {}));
      const unicode = await settle(event.listen('事件:événement/1', () => {}).then(() => 'ok'));
      report({ heard, badName, unicode });
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  // Event ids of a fresh run start at 0; emitTo('main') reaches the Any listener and the main
  // window's, not another window's; after unlisten the Any listener hears nothing; the App
  // listener hears emit and emitTo App only.
  EXPECT_EQ(out["heard"], json::parse(R"([
    ["any", "greet", {"n": 1}, 0], ["main", "greet", {"n": 1}, 1],
    ["other", "greet", {"n": 1}, 2], ["app", "greet", {"n": 1}, 3],
    ["any", "greet", 2, 0], ["main", "greet", 2, 1],
    ["app", "greet", null, 3]])"));
  EXPECT_EQ(out["badName"],
            json({{"err",
                   "invalid args `event` for command `listen`: Event name must include "
                   "only alphanumeric characters, `-`, `/`, `:` and `_`."}}));
  EXPECT_EQ(out["unicode"], json({{"ok", "ok"}}));
}

// A page whose script registers a listener and then POSTs /ready, in a launched shell whose X
// window the test has found.
class WindowEventsE2E : public ChannelsEventsE2E {
 protected:
  void open(std::string_view script) {
    site_ = std::make_unique<Site>(std::map<std::string, std::string>{{"/", page(script)}});
    site_->front = site_->server().url("/");
    shell_ = launch(site_->front);
    ASSERT_TRUE(site_->server().wait_for_path("/ready", 60s)) << shell_->stderr_text();
    window_ = window_of(shell_->pid());
    ASSERT_FALSE(window_.empty()) << "no mapped window of the shell";
  }

  std::unique_ptr<Site> site_;
  std::unique_ptr<ChildProcess> shell_;
  std::string window_;
};

TEST_F(WindowEventsE2E, ResizingTheWindowDeliversTheResizeEventInPhysicalPixels) {
  ASSERT_NO_FATAL_FAILURE(open(R"js(
    mainWindow().onResized((e) => {
      const size = e.payload;
      if (size.width === 1100 && size.height === 700) {
        report({ event: e.event, id: e.id, type: size.constructor.name,
                 payload: { width: size.width, height: size.height } }, '/event');
      }
    }).then(() => report({}, '/ready'));)js"));
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "windowsize", window_, "1100", "700"}), 0);
  const json event = wait_report(site_->server(), *shell_, "/event");
  EXPECT_EQ(event["event"], "bridge://resize");
  // Xvfb's scale factor is 1: physical pixels are the X window's own size.
  EXPECT_EQ(event["payload"], json::parse(R"({"width": 1100, "height": 700})"));
  EXPECT_EQ(event["type"], "PhysicalSize");
  EXPECT_EQ(event["id"], 0);
}

TEST_F(WindowEventsE2E, AListenerTakesOverTheCloseRequestAndTheWindowStays) {
  // The window object's onCloseRequested listens with the target Window "main"; the handler
  // prevents the default, so the page does not destroy the window either.
  ASSERT_NO_FATAL_FAILURE(open(R"js(
    mainWindow().onCloseRequested((e) => {
      e.preventDefault();
      report({ event: e.event, id: e.id }, '/event');
    }).then(() => report({}, '/ready'));)js"));
  ASSERT_EQ(request_close(window_), 0);
  const json event = wait_report(site_->server(), *shell_, "/event");
  EXPECT_EQ(event, json::parse(R"({"event": "bridge://close-requested", "id": 0})"));
  // Only the event was delivered: the window and the process are still there.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(alive(*shell_));
  EXPECT_EQ(window_of(shell_->pid()), window_);
}

TEST_F(WindowEventsE2E, WithoutAListenerTheCloseRequestClosesTheWindowAndEndsTheProcess) {
  // A listener for another window does not take the request over.
  ASSERT_NO_FATAL_FAILURE(open(R"js(
    event.listen('bridge://close-requested', () => {},
                 { target: { kind: 'Window', label: 'other' } })
        .then(() => report({}, '/ready'));)js"));
  ASSERT_EQ(request_close(window_), 0);
  const auto status = shell_->wait(20s);
  ASSERT_TRUE(status.has_value()) << "the shell is still running";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

// A document of another origin, reached from the frontend by `location =`: it sets traps for
// anything of the frontend's that might reach it (a callback run, an event looked up in the
// listener registry), reports them, and navigates back to the frontend.
constexpr std::string_view kAwayPage = R"html(<!doctype html><script>
  const I = window.__BRIDGE_INTERNALS__;
  const leaks = [];
  const get = I.callbacks.get.bind(I.callbacks);
  I.callbacks.get = (id) => { leaks.push('callback ' + id); return get(id); };
  Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
    value: new Proxy(Object.create(null), {
      get: (target, name) => { leaks.push('event ' + String(name)); return undefined; },
    }),
  });
  setTimeout(() => {
    fetch('/leaks', { method: 'POST', body: JSON.stringify({ leaks }) })
        .then(() => { location.href = '{FRONT}back'; });
  }, 2000);
</script>)html";

TEST_F(ChannelsEventsE2E, NothingMeantForADocumentReachesTheNextOneAndItsListenersGo) {
  // The frontend's requests go over the message channel (its policy refuses the custom
  // protocol), so their answers come back as scripts evaluated in the web view.
  constexpr std::string_view kCsp =
      R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">)";
  Site front({{"/", std::string(kCsp) + page(R"js(
    (async () => {
      const transport = await core.invoke('plugin:e2e|transport');
      await event.listen('late', () => {});
      await mainWindow().onCloseRequested((e) => e.preventDefault());
      // Answered, sent on and emitted after this document has gone.
      core.invoke('plugin:e2e|later', { ms: 800, channel: new core.Channel(() => {}),
                                        event: 'late' });
      // And an answer that comes back on its own, a single callback script.
      core.invoke('plugin:e2e|later', { ms: 1500 });
      await report({ transport }, '/front');
      location.href = '{OTHER}away';
    })();)js")},
              // Back at the frontend: a document that listens and invokes at once.
              {"/back", page(R"js(
    (async () => {
      const heard = [];
      await event.listen('late', (e) => heard.push(e.payload));
      const answer = await core.invoke('plugin:e2e|later', { ms: 50, event: 'late' });
      await until(() => heard.length > 0, 5000);
      report({ answer, heard }, '/back-report');
    })();)js")}});
  Site away({{"/away", std::string(kAwayPage)}});
  front.front = away.front = front.server().url("/");
  front.other = away.other = away.server().url("/");
  auto shell = launch(front.front);

  EXPECT_EQ(wait_report(front.server(), *shell, "/front"),
            json({{"transport", "message-channel"}}));
  EXPECT_EQ(wait_report(away.server(), *shell, "/leaks"), json({{"leaks", json::array()}}));
  EXPECT_EQ(wait_report(front.server(), *shell, "/back-report"),
            json::parse(R"({"answer": "late answer", "heard": ["late event"]})"));

  // The listener that took close requests over belonged to the first document: the window
  // closes now.
  const std::string window = window_of(shell->pid());
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(request_close(window), 0);
  const auto status = shell->wait(20s);
  ASSERT_TRUE(status.has_value()) << "the close request was still taken over";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST_F(ChannelsEventsE2E, APageCannotCompleteTheMessageChannelsHandshake) {
  // By the time a page script runs, the page's end of the channel has met the relay and
  // listens for nobody: signals a page sends get no answer and no port.
  Site site({{"/", page(R"js(
    (async () => {
      const seen = [];
      const mine = document.createElement('span');
      document.addEventListener('bridge-relay-hello', (e) => {
        seen.push(e.relatedTarget === mine ? 'own hello' : 'hello from elsewhere');
      }, true);
      mine.addEventListener('bridge-relay-ack', () => seen.push('ack'));
      document.dispatchEvent(new Event('bridge-relay-ready'));
      document.dispatchEvent(new Event('bridge-relay-done'));
      document.dispatchEvent(new MouseEvent('bridge-relay-hello', { relatedTarget: mine }));
      const echoed = await core.invoke('plugin:e2e|echo', { n: 1 });
      report({ seen, mark: document.documentElement.hasAttribute('data-bridge-relay-done'),
               echoed });
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  // Only the page's own hello passed by its listener: no port was handed out, no relay
  // answered, and the channel still works.
  EXPECT_EQ(wait_report(site.server(), *shell),
            json::parse(R"({"seen": ["own hello"], "mark": false, "echoed": {"n": 1}})"));
}

}  // namespace
}  // namespace vellico
