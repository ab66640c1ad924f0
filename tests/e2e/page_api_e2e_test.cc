// The global page API (`__BRIDGE__`) in the real engine.
//
// In the main frame the API runs over the real bridge: every namespace is there and cannot be
// replaced, and calls reach the launcher's `e2e` module. The argument shapes of the wrappers
// are checked in a same-origin iframe, which gets no bootstrap scripts: it defines its own
// `__BRIDGE_INTERNALS__` whose `invoke` records each call (encoded as the real payload encoder
// would) and answers from a table, then runs the API scripts read from the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/e2e/page_harness.h"

namespace vellico {
namespace {

using nlohmann::json;
using testing::Site;

using PageApiE2E = testing::PageTest;

constexpr std::string_view kNamespaces =
    R"(['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview',
        'webviewWindow', 'window', 'dialog', 'http', 'opener', 'updater'])";

std::string read_api_script(std::string_view name) {
  std::ifstream in(std::filesystem::path(VELLICO_API_SCRIPTS_DIR) / (std::string(name) + ".js"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `body` (the statements of an async function that fills `out`) and POSTs `out`, or the
// error that ended it, to /report.
std::string run_and_report(std::string_view body) {
  return "(async () => { const out = {};\n" + std::string(body) +
         "\nreturn out; })().then((out) => fetch('/report', { method: 'POST', body: "
         "JSON.stringify(out) }), (e) => fetch('/report', { method: 'POST', body: "
         "JSON.stringify({ failed: String(e) + '\\n' + e.stack }) }));";
}

// The iframe's stand-in for the internals. `calls` holds every invocation as {cmd, args,
// options}: a byte payload as {raw: [...]}, anything else as the JSON the real encoder makes.
// `answers[cmd]` (a value, or a function of the arguments that may throw) is the host's answer.
constexpr std::string_view kMockInternals = R"js(
const calls = [];
const answers = {};
const callbacks = new Map();
let nextId = 1;
const unregistered = [];
const encode = (payload) => {
  if (ArrayBuffer.isView(payload)) return { raw: Array.from(new Uint8Array(payload.buffer)) };
  return JSON.parse(JSON.stringify(payload, (k, v) => {
    if (v instanceof Map) return Object.fromEntries(v);
    if (v instanceof Uint8Array) return Array.from(v);
    if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v));
    if (v !== null && typeof v === 'object' && '__BRIDGE_TO_IPC_KEY__' in v) return v.__BRIDGE_TO_IPC_KEY__();
    return v;
  }) ?? null);
};
window.__BRIDGE_INTERNALS__ = {
  plugins: { path: { sep: '\\', delimiter: ';' } },
  metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
  transformCallback(callback, once = false) {
    const id = nextId++;
    callbacks.set(id, once ? (d) => { callbacks.delete(id); callback(d); } : callback);
    return id;
  },
  unregisterCallback(id) { callbacks.delete(id); },
  runCallback(id, data) { callbacks.get(id)?.(data); },
  convertFileSrc(path, protocol = 'asset') { return `${protocol}://localhost/${encodeURIComponent(path)}`; },
  invoke(cmd, args = {}, options) {
    const call = { cmd, args: encode(args) };
    if (options !== undefined) call.options = options;
    calls.push(call);
    return Promise.resolve().then(() => {
      const answer = answers[cmd];
      return typeof answer === 'function' ? answer(args) : (answer ?? null);
    });
  },
};
window.__BRIDGE_EVENT_PLUGIN_INTERNALS__ = {
  unregisterListener(event, eventId) { unregistered.push([event, eventId]); },
};
const B = () => window.__BRIDGE__;
const take = () => calls.splice(0);
const tick = () => new Promise((r) => setTimeout(r, 0));
const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: err instanceof Error ? 'Error: ' + err.message : err }));
)js";

// The pages of a front page whose iframe runs `script` against the mock internals and the API
// scripts.
std::map<std::string, std::string> mock_pages(std::string_view script) {
  std::string frame =
      "<!doctype html><meta charset=utf-8><script>" + std::string(kMockInternals) + "</script>";
  for (std::string_view name : {"core", "dialog", "http", "opener", "updater"}) {
    frame += "<script>" + read_api_script(name) + "</script>";
  }
  frame += "<script>" + run_and_report(script) + "</script>";
  return {{"/", "<!doctype html><iframe src=\"/frame\"></iframe>"}, {"/frame", frame}};
}

class MockedApi : public PageApiE2E {
 protected:
  json run(std::string_view script) {
    Site site(mock_pages(script));
    site.front = site.server().url("/");
    auto shell = launch(site.front);
    json out = wait_report(site.server(), *shell);
    EXPECT_FALSE(out.contains("failed")) << out["failed"];
    return out;
  }
};

TEST_F(PageApiE2E, InTheMainFrameEveryNamespaceIsThereReadOnlyAndCallsReachTheHost) {
  const std::string script = "const names = " + std::string(kNamespaces) + ";\n" + R"js(
    const api = window.__BRIDGE__;
    out.sameObject = window.__BRIDGE_IIFE__ === api && window.__BRIDGE_PLUGIN_HTTP__ === api.http;
    out.keys = Object.keys(api);
    out.writable = [];
    for (const name of names) {
      const before = api[name];
      const d = Object.getOwnPropertyDescriptor(api, name);
      try { api[name] = {}; } catch {}
      try { delete api[name]; } catch {}
      try { before.extra = 1; } catch {}
      if (typeof before !== 'object' || api[name] !== before || d.writable || d.configurable ||
          !Object.isFrozen(before) || 'extra' in before) {
        out.writable.push(name);
      }
    }
    try { api.core.invoke = () => 'replaced'; } catch {}
    const { core, dpi, mocks, http } = api;
    out.isBridge = core.isBridge();
    out.echo = await core.invoke('plugin:e2e|echo', {
      size: new dpi.Size(new dpi.LogicalSize(3, 4)),
      position: new dpi.PhysicalPosition(-5, 6),
    });
    const channel = new core.Channel();
    out.channel = (await core.invoke('plugin:e2e|echo', { channel })).channel === `__CHANNEL__:${channel.id}`;
    // The internals are read-only here, so the mocks change nothing.
    mocks.mockIPC(() => 'mocked');
    out.afterMock = await core.invoke('plugin:e2e|echo', { still: 'real' });
    mocks.clearMocks();
    out.afterClear = await core.invoke('plugin:e2e|echo', { still: 'real' });
    out.fail = await core.invoke('plugin:e2e|fail').catch((e) => e);
    // Without the command table no fetch scope applies: the refusal comes from the host.
    out.fetch = await http.fetch('http://127.0.0.1:9/').catch((e) => String(e));
    out.aborted = await http.fetch('http://127.0.0.1:9/', { signal: AbortSignal.abort() })
      .catch((e) => `${e instanceof Error} ${e.message}`);
  )js";
  Site site({{"/", "<!doctype html><meta charset=utf-8><script>" + run_and_report(script) +
                       "</script>"}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  ASSERT_FALSE(out.contains("failed")) << out["failed"];
  EXPECT_EQ(out["sameObject"], true);
  EXPECT_EQ(out["keys"], json::parse(R"(["app", "core", "dpi", "event", "image", "menu", "mocks",
      "path", "tray", "webview", "webviewWindow", "window", "dialog", "http", "opener",
      "updater"])"));
  EXPECT_EQ(out["writable"], json::array());
  EXPECT_EQ(out["isBridge"], true);
  EXPECT_EQ(out["echo"], json::parse(R"({"size":{"Logical":{"width":3,"height":4}},
                                         "position":{"x":-5,"y":6}})"));
  EXPECT_EQ(out["channel"], true);
  EXPECT_EQ(out["afterMock"], json({{"still", "real"}}));
  EXPECT_EQ(out["afterClear"], json({{"still", "real"}}));
  EXPECT_EQ(out["fail"], "e2e failure");
  EXPECT_EQ(out["fetch"], "url not allowed on the configured scope: http://127.0.0.1:9/");
  EXPECT_EQ(out["aborted"], "true Request cancelled");
}

TEST_F(MockedApi, ChannelsDeliverInIndexOrderAndEndAtTheMarker) {
  json out = run(R"js(
    const { Channel } = B().core;
    const got = [];
    const channel = new Channel((m) => got.push(m));
    const send = (data) => __BRIDGE_INTERNALS__.runCallback(channel.id, data);
    send({ message: 'b', index: 1 });
    out.heldBack = got.slice();
    send({ message: 'a', index: 0 });
    send({ end: true, index: 4 });
    send({ message: 'd', index: 3 });
    out.beforeLast = callbacks.has(channel.id);
    send({ message: 'c', index: 2 });
    out.order = got;
    out.endedAfterLast = !callbacks.has(channel.id);
    out.wire = [JSON.stringify({ channel }), channel.__BRIDGE_TO_IPC_KEY__()].map(
      (t) => t.replace(String(channel.id), 'ID'));

    const empty = new Channel();
    __BRIDGE_INTERNALS__.runCallback(empty.id, { end: true, index: 0 });
    out.emptyEnded = !callbacks.has(empty.id);

    // A throwing handler is reported as an uncaught error; the next message still arrives.
    const errors = [];
    window.addEventListener('error', (e) => errors.push(e.message));
    const seen = [];
    const throwing = new Channel();
    throwing.onmessage = (m) => { seen.push(m); if (m === 1) throw new Error('handler failed'); };
    let thrownToSender = false;
    try {
      __BRIDGE_INTERNALS__.runCallback(throwing.id, { message: 1, index: 0 });
      __BRIDGE_INTERNALS__.runCallback(throwing.id, { message: 2, index: 1 });
    } catch { thrownToSender = true; }
    await tick();
    out.throwing = { seen, thrownToSender, reported: errors.some((m) => m.includes('handler failed')) };
  )js");
  EXPECT_EQ(out["heldBack"], json::array());
  EXPECT_EQ(out["order"], json({"a", "b", "c", "d"}));
  EXPECT_EQ(out["beforeLast"], true);
  EXPECT_EQ(out["endedAfterLast"], true);
  EXPECT_EQ(out["wire"], json({R"({"channel":"__CHANNEL__:ID"})", "__CHANNEL__:ID"}));
  EXPECT_EQ(out["emptyEnded"], true);
  EXPECT_EQ(out["throwing"],
            json({{"seen", {1, 2}}, {"thrownToSender", false}, {"reported", true}}));
}

TEST_F(MockedApi, EventFunctionsSendTheirTargetsAndUnlisten) {
  json out = run(R"js(
    const { event, window: win, webview, webviewWindow } = B();
    answers['plugin:event|listen'] = 7;
    const handled = [];
    const h = (e) => handled.push(e);
    const unlisten = await event.listen('evt', h);
    await event.listen('evt', h, { target: 'main' });
    await event.listen('evt', h, { target: { kind: 'Webview', label: 'w' } });
    await new win.Window('w1').listen('evt', h);
    await new webview.Webview(new win.Window('w2'), 'w2').listen('evt', h);
    await new webviewWindow.WebviewWindow('w3').once('evt', h);
    await unlisten();
    await event.emit('evt', { a: 1 });
    await event.emit('evt');
    await event.emitTo('main', 'evt', 2);
    await event.emitTo({ kind: 'App' }, 'evt', 3);
    out.calls = take().map((c) => {
      if (typeof c.args.handler === 'number') c.args.handler = 'callback id';
      return c;
    });
    out.unregistered = unregistered.splice(0);

    // once: the delivered id is unlistened before the handler runs.
    const order = [];
    await event.once('one', (e) => order.push(['handler', e.payload, calls.length]));
    const id = calls[0].args.handler;
    take();
    __BRIDGE_INTERNALS__.runCallback(id, { event: 'one', id: 9, payload: 5 });
    out.once = { order, calls: take(), unregistered: unregistered.splice(0) };

    // A refused listen leaves no callback behind.
    const before = callbacks.size;
    answers['plugin:event|listen'] = () => { throw 'refused'; };
    out.refused = await settle(event.listen('evt', h));
    out.callbackLeft = callbacks.size !== before;
  )js");
  EXPECT_EQ(out["calls"], json::parse(R"([
    {"cmd":"plugin:event|listen","args":{"event":"evt","target":{"kind":"Any"},"handler":"callback id"}},
    {"cmd":"plugin:event|listen","args":{"event":"evt","target":{"kind":"AnyLabel","label":"main"},"handler":"callback id"}},
    {"cmd":"plugin:event|listen","args":{"event":"evt","target":{"kind":"Webview","label":"w"},"handler":"callback id"}},
    {"cmd":"plugin:event|listen","args":{"event":"evt","target":{"kind":"Window","label":"w1"},"handler":"callback id"}},
    {"cmd":"plugin:event|listen","args":{"event":"evt","target":{"kind":"Webview","label":"w2"},"handler":"callback id"}},
    {"cmd":"plugin:event|listen","args":{"event":"evt","target":{"kind":"WebviewWindow","label":"w3"},"handler":"callback id"}},
    {"cmd":"plugin:event|unlisten","args":{"event":"evt","eventId":7}},
    {"cmd":"plugin:event|emit","args":{"event":"evt","payload":{"a":1}}},
    {"cmd":"plugin:event|emit","args":{"event":"evt"}},
    {"cmd":"plugin:event|emit_to","args":{"target":{"kind":"AnyLabel","label":"main"},"event":"evt","payload":2}},
    {"cmd":"plugin:event|emit_to","args":{"target":{"kind":"App"},"event":"evt","payload":3}}
  ])"));
  EXPECT_EQ(out["unregistered"], json::parse(R"([["evt", 7]])"));
  EXPECT_EQ(out["once"], json::parse(R"({
    "order": [["handler", 5, 1]],
    "calls": [{"cmd":"plugin:event|unlisten","args":{"event":"one","eventId":9}}],
    "unregistered": [["one", 9]]})"));
  EXPECT_EQ(out["refused"], json({{"err", "refused"}}));
  EXPECT_EQ(out["callbackLeft"], false);
}

TEST_F(MockedApi, WindowEventFunctionsConvertPayloadsAndCloseRequestsDestroyUnlessPrevented) {
  json out = run(R"js(
    const { window: win, dpi } = B();
    let listenCount = 0;
    answers['plugin:event|listen'] = () => listenCount++;
    const w = new win.Window('main');
    const got = {};
    await w.onResized((e) => { got.resized = [e.payload instanceof dpi.PhysicalSize, e.payload.toLogical(2)]; });
    await w.onMoved((e) => { got.moved = [e.payload instanceof dpi.PhysicalPosition, e.payload.x, e.payload.y]; });
    await w.onFocusChanged((e) => { (got.focus ??= []).push(e.payload); });
    await w.onScaleChanged((e) => { got.scale = [e.payload.scaleFactor, e.payload.size instanceof dpi.PhysicalSize]; });
    await w.onDragDropEvent((e) => { (got.drag ??= []).push(e.payload); });
    await w.onCloseRequested(() => {});
    await w.onCloseRequested((e) => e.preventDefault());
    const listens = take().map((c) => [c.args.event, c.args.target, c.args.handler]);
    out.events = listens.map(([event, target]) => [event, target.kind, target.label]);
    const fire = (event, payload, nth = 0) =>
      __BRIDGE_INTERNALS__.runCallback(listens.filter(([e]) => e === event)[nth][2], { event, id: 1, payload });
    fire('bridge://resize', { width: 100, height: 60 });
    fire('bridge://move', { x: -3, y: 4 });
    fire('bridge://focus', null);
    fire('bridge://blur', null);
    fire('bridge://scale-change', { scaleFactor: 1.5, size: { width: 3, height: 3 } });
    fire('bridge://drag-enter', { paths: ['/a'], position: { x: 1, y: 2 } });
    fire('bridge://drag-leave', null);
    out.got = got;
    fire('bridge://close-requested', null, 0);
    await tick();
    out.closeCalls = take();
    fire('bridge://close-requested', null, 1);
    await tick();
    out.preventedCalls = take();
  )js");
  EXPECT_EQ(out["events"], json::parse(R"([
    ["bridge://resize","Window","main"], ["bridge://move","Window","main"],
    ["bridge://focus","Window","main"], ["bridge://blur","Window","main"],
    ["bridge://scale-change","Window","main"],
    ["bridge://drag-enter","Window","main"], ["bridge://drag-over","Window","main"],
    ["bridge://drag-drop","Window","main"], ["bridge://drag-leave","Window","main"],
    ["bridge://close-requested","Window","main"], ["bridge://close-requested","Window","main"]])"));
  EXPECT_EQ(out["got"], json::parse(R"({
    "resized": [true, {"width": 50, "height": 30}],
    "moved": [true, -3, 4],
    "focus": [true, false],
    "scale": [1.5, true],
    "drag": [{"type":"enter","paths":["/a"],"position":{"x":1,"y":2}}, {"type":"leave"}]})"));
  EXPECT_EQ(out["closeCalls"],
            json::parse(R"([{"cmd":"plugin:window|destroy","args":{"label":"main"}}])"));
  EXPECT_EQ(out["preventedCalls"], json::array());
}

TEST_F(MockedApi, DpiClassesConvertByTheScaleFactorAndTravelInTheirTransportForms) {
  json out = run(R"js(
    const { LogicalSize, PhysicalSize, Size, LogicalPosition, PhysicalPosition, Position } = B().dpi;
    const show = (v) => [v.constructor.name, ...('width' in v ? [v.width, v.height] : [v.x, v.y])];
    out.conversions = [
      show(new LogicalSize(100, 50).toPhysical(1.5)),
      show(new PhysicalSize(300, 150).toLogical(1.5)),
      show(new LogicalPosition(-10, 20).toPhysical(2)),
      show(new PhysicalPosition(30, -60).toLogical(3)),
      show(new Size(new PhysicalSize(8, 6)).toLogical(2)),
      show(new Size(new LogicalSize(8, 6)).toLogical(2)),
      show(new Position(new LogicalPosition(1, 2)).toPhysical(2)),
      show(new PhysicalSize({ Physical: { width: 7, height: 8 } })),
      show(new LogicalPosition({ x: 9, y: 10 })),
    ];
    await B().core.invoke('probe', {
      logicalSize: new LogicalSize(1, 2), physicalSize: new PhysicalSize(3, 4),
      size: new Size(new PhysicalSize(5, 6)), position: new Position(new LogicalPosition(7, 8)),
      physicalPosition: new PhysicalPosition(-9, 10),
    });
    out.wire = take()[0].args;
  )js");
  EXPECT_EQ(out["conversions"], json::parse(R"([
    ["PhysicalSize", 150, 75], ["LogicalSize", 200, 100], ["PhysicalPosition", -20, 40],
    ["LogicalPosition", 10, -20], ["LogicalSize", 4, 3], ["LogicalSize", 8, 6],
    ["PhysicalPosition", 2, 4], ["PhysicalSize", 7, 8], ["LogicalPosition", 9, 10]])"));
  EXPECT_EQ(out["wire"], json::parse(R"({
    "logicalSize": {"width": 1, "height": 2}, "physicalSize": {"width": 3, "height": 4},
    "size": {"Physical": {"width": 5, "height": 6}}, "position": {"Logical": {"x": 7, "y": 8}},
    "physicalPosition": {"x": -9, "y": 10}})"));
}

TEST_F(MockedApi, DialogButtonsAreConvertedAndAskAndConfirmCompareTheAnswer) {
  json out = run(R"js(
    const { dialog } = B();
    // [function, options, the host's answer]
    const cases = [
      ['message', undefined, 'Ok'],
      ['message', 'Title', 'Ok'],
      ['message', { okLabel: 'Sure', kind: 'warning' }, 'Sure'],
      ['message', { buttons: { ok: 'Go', cancel: 'Stop' } }, 'Stop'],
      ['message', { buttons: { yes: 'Y', no: 'N', cancel: 'C' } }, 'N'],
      ['message', { buttons: { ok: 'Fine' } }, 'Fine'],
      ['message', { buttons: 'YesNoCancel' }, 'Yes'],
      ['message', { buttons: { maybe: 'M' } }, 'Ok'],
      ['ask', undefined, 'Yes'],
      ['ask', undefined, 'No'],
      ['ask', { okLabel: 'Go' }, 'Go'],
      ['ask', { okLabel: 'Go' }, 'Yes'],
      ['ask', { cancelLabel: 'Stop', title: 'T' }, 'Yes'],
      ['confirm', undefined, 'Ok'],
      ['confirm', 'T', 'Cancel'],
      ['confirm', { okLabel: 'Go', cancelLabel: 'Stop' }, 'Go'],
      ['confirm', { okLabel: 'Go', cancelLabel: 'Stop' }, 'Cancel'],
    ];
    out.cases = [];
    for (const [fn, options, answer] of cases) {
      answers['plugin:dialog|message'] = answer;
      const result = await dialog[fn]('text', options);
      const [call] = take();
      out.cases.push([fn, call.args, result]);
    }
    const options = { multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] };
    answers['plugin:dialog|open'] = ['/a.png'];
    out.open = [await dialog.open(options), Object.isFrozen(options)];
    await dialog.save();
    out.fileCalls = take();
  )js");
  EXPECT_EQ(out["cases"], json::parse(R"([
    ["message", {"message": "text"}, "Ok"],
    ["message", {"message": "text", "title": "Title"}, "Ok"],
    ["message", {"message": "text", "kind": "warning", "buttons": {"OkCustom": "Sure"}}, "Sure"],
    ["message", {"message": "text", "buttons": {"OkCancelCustom": ["Go", "Stop"]}}, "Stop"],
    ["message", {"message": "text", "buttons": {"YesNoCancelCustom": ["Y", "N", "C"]}}, "N"],
    ["message", {"message": "text", "buttons": {"OkCustom": "Fine"}}, "Fine"],
    ["message", {"message": "text", "buttons": "YesNoCancel"}, "Yes"],
    ["message", {"message": "text"}, "Ok"],
    ["ask", {"message": "text", "buttons": "YesNo"}, true],
    ["ask", {"message": "text", "buttons": "YesNo"}, false],
    ["ask", {"message": "text", "buttons": {"OkCancelCustom": ["Go", "No"]}}, true],
    ["ask", {"message": "text", "buttons": {"OkCancelCustom": ["Go", "No"]}}, false],
    ["ask", {"message": "text", "title": "T", "buttons": {"OkCancelCustom": ["Yes", "Stop"]}}, true],
    ["confirm", {"message": "text", "buttons": "OkCancel"}, true],
    ["confirm", {"message": "text", "title": "T", "buttons": "OkCancel"}, false],
    ["confirm", {"message": "text", "buttons": {"OkCancelCustom": ["Go", "Stop"]}}, true],
    ["confirm", {"message": "text", "buttons": {"OkCancelCustom": ["Go", "Stop"]}}, false]])"));
  EXPECT_EQ(out["open"], json::parse(R"([["/a.png"], true])"));
  EXPECT_EQ(out["fileCalls"], json::parse(R"([
    {"cmd": "plugin:dialog|open", "args": {"options": {"multiple": true,
      "filters": [{"name": "Images", "extensions": ["png"]}]}}},
    {"cmd": "plugin:dialog|save", "args": {"options": {}}}])"));
}

// The host's side of one request: id 42, a response head naming body 43, then the chunks.
constexpr std::string_view kFetchHost = R"js(
const config = (call) => JSON.parse(decodeURIComponent(call.options.headers['client-config']));
const serve = (status, chunks) => {
  answers['plugin:http|fetch'] = 42;
  answers['plugin:http|fetch_send'] = { status, statusText: 'Fine', url: 'http://10.0.0.2/final',
    headers: [['content-type', 'text/plain'], ['x-a', '1'], ['x-a', '2']], rid: 43 };
  const queue = chunks.slice();
  answers['plugin:http|fetch_read_body'] = () => {
    const next = queue.shift();
    if (next === undefined) return new Promise(() => {});
    if (typeof next === 'string') throw next;
    return new Uint8Array(next).buffer;
  };
};
)js";

TEST_F(MockedApi, FetchSendsTheRequestAndStreamsTheBody) {
  json out = run(std::string(kFetchHost) + R"js(
    const { fetch } = B().http;
    serve(200, [[104, 105, 0], [33, 0], [1]]);
    const init = { headers: { 'X-One': '1' }, connectTimeout: 500, maxRedirections: 0 };
    const response = await fetch('http://10.0.0.2/a?b', init);
    out.response = [response.status, response.statusText, response.url,
                    response.headers.get('x-a'), response.clone().url,
                    response.clone().headers.get('content-type'), await response.text()];
    out.initKept = 'connectTimeout' in init && 'maxRedirections' in init;
    const [first, ...rest] = take();
    out.first = [first.cmd, first.args, config(first)];
    out.rest = rest;

    serve(200, [[1]]);
    const headers = new Headers({ 'X-B': '2' });
    await fetch('/relative', { method: 'POST', body: 'abc', headers,
                               proxy: { all: 'http://127.0.0.1:3128' }, danger: null });
    const [post] = take();
    out.post = [post.args, config(post)];
    out.callerHeaders = Array.from(headers);
    out.origin = location.origin;
  )js");
  EXPECT_EQ(out["response"], json({200, "Fine", "http://10.0.0.2/final", "1, 2",
                                   "http://10.0.0.2/final", "text/plain", "hi!"}));
  EXPECT_EQ(out["initKept"], true);
  EXPECT_EQ(out["first"], json::parse(R"(["plugin:http|fetch", {"raw": []},
    {"method": "GET", "url": "http://10.0.0.2/a?b", "headers": [["x-one", "1"]],
     "maxRedirections": 0, "connectTimeout": 500}])"));
  EXPECT_EQ(out["rest"], json::parse(R"([
    {"cmd": "plugin:http|fetch_send", "args": {"rid": 42}},
    {"cmd": "plugin:http|fetch_read_body", "args": {"rid": 43}},
    {"cmd": "plugin:http|fetch_read_body", "args": {"rid": 43}},
    {"cmd": "plugin:http|fetch_read_body", "args": {"rid": 43}}])"));
  const std::string origin = out["origin"];
  EXPECT_EQ(out["post"], json::parse(R"([{"raw": [97, 98, 99]},
    {"method": "POST", "url": ")" + origin +
                                     R"(/relative",
     "headers": [["content-type", "text/plain;charset=UTF-8"], ["x-b", "2"]],
     "proxy": {"all": "http://127.0.0.1:3128"}, "danger": null}])"));
  EXPECT_EQ(out["callerHeaders"], json::parse(R"([["x-b", "2"]])"));
}

TEST_F(MockedApi, FetchCancelsAndClosesBodiesOnAbortErrorAndNullBodyStatus) {
  json out = run(std::string(kFetchHost) + R"js(
    const { fetch } = B().http;
    const url = 'http://10.0.0.2/';

    out.abortedBeforeStart = [await settle(fetch(url, { signal: AbortSignal.abort() })), take()];

    // Aborted while the host prepares the request: cancelled, never sent.
    serve(200, []);
    const preparing = new AbortController();
    answers['plugin:http|fetch'] = () => { preparing.abort(); return 42; };
    out.abortedWhilePreparing = [await settle(fetch(url, { signal: preparing.signal })),
                                 take().map((c) => [c.cmd, c.args])];

    serve(204, []);
    const empty = await fetch(url);
    await tick();
    out.noContent = [empty.body, take().slice(1).map((c) => [c.cmd, c.args])];

    serve(200, ['error decoding response body']);
    const broken = (await fetch(url)).body.getReader();
    out.readError = [await settle(broken.read()), (await tick(), take().slice(2).map((c) => c.cmd))];

    serve(200, [[1, 0]]);
    const streaming = new AbortController();
    const reader = (await fetch(url, { signal: streaming.signal })).body.getReader();
    const firstChunk = Array.from((await reader.read()).value);
    streaming.abort();
    const cancels = (list) => list.filter((c) => c.cmd.includes('cancel')).map((c) => [c.cmd, c.args]);
    out.abortedWhileReading = [firstChunk, await settle(reader.read()), (await tick(), cancels(take()))];

    answers['plugin:http|fetch'] = () => { throw 'url not allowed on the configured scope: ' + url; };
    out.refused = await settle(fetch(url));
  )js");
  EXPECT_EQ(out["abortedBeforeStart"], json::parse(R"([{"err": "Error: Request cancelled"}, []])"));
  EXPECT_EQ(out["abortedWhilePreparing"], json::parse(R"([{"err": "Error: Request cancelled"},
    [["plugin:http|fetch", {"raw": []}], ["plugin:http|fetch_cancel", {"rid": 42}]]])"));
  EXPECT_EQ(out["noContent"], json::parse(R"([null,
    [["plugin:http|fetch_send", {"rid": 42}], ["plugin:http|fetch_cancel_body", {"rid": 43}]]])"));
  EXPECT_EQ(out["readError"], json::parse(R"([{"err": "error decoding response body"},
    ["plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body"]])"));
  // Once the head has arrived the request is gone on the host: only the body is cancelled.
  EXPECT_EQ(out["abortedWhileReading"], json::parse(R"([[1], {"err": "Request cancelled"},
    [["plugin:http|fetch_cancel_body", {"rid": 43}]]])"));
  EXPECT_EQ(out["refused"],
            json({{"err", "url not allowed on the configured scope: http://10.0.0.2/"}}));
}

TEST_F(MockedApi, ResourcesUpdaterOpenerAndPluginListenersUseTheirKeys) {
  json out = run(R"js(
    const { core, updater, opener, path } = B();
    await new core.Resource(5).close();

    answers['plugin:updater|check'] = null;
    out.noUpdate = await updater.check();
    answers['plugin:updater|check'] = { rid: 11, currentVersion: '0.2.0', version: '0.3.0',
                                        date: null, body: 'notes', rawJson: { version: 'v0.3.0' } };
    const update = await updater.check({ timeout: 5000, headers: { 'X-A': '1' } });
    out.update = [update instanceof core.Resource, update.rid, update.available,
                  update.currentVersion, update.version, update.date, update.body, update.rawJson];
    out.installFirst = await settle(update.install());
    let downloaded = 70;
    answers['plugin:updater|download'] = () => ++downloaded;
    await update.download(() => {}, { timeout: 1 });
    await update.download();
    await update.install({ restartAfterInstall: false });
    await update.downloadAndInstall();
    await update.download();
    await update.close();

    await opener.openUrl('https://example.com/');
    await opener.openUrl('https://example.com/', 'inAppBrowser');
    await opener.revealItemInDir('/a');
    await opener.revealItemInDir(['/a', '/b']);
    answers['plugin:p|register_listener'] = () => { throw 'Command register_listener not found'; };
    const listener = await core.addPluginListener('p', 'changed', () => {});
    await listener.unregister();
    await path.join('a', 'b');
    await path.appDataDir();
    out.sep = [path.sep(), path.delimiter()];
    out.calls = take().map((c) => {
      for (const key of ['onEvent', 'handler', 'channelId']) {
        if (key in c.args) c.args[key] = typeof c.args[key];
      }
      return c;
    });
  )js");
  EXPECT_EQ(out["noUpdate"], nullptr);
  EXPECT_EQ(out["update"], json::parse(R"([true, 11, true, "0.2.0", "0.3.0", null, "notes",
                                          {"version": "v0.3.0"}])"));
  EXPECT_EQ(out["installFirst"],
            json({{"err", "Error: Update.install called before Update.download"}}));
  EXPECT_EQ(out["sep"], json({"\\", ";"}));
  EXPECT_EQ(out["calls"], json::parse(R"([
    {"cmd": "plugin:resources|close", "args": {"rid": 5}},
    {"cmd": "plugin:updater|check", "args": {"headers": []}},
    {"cmd": "plugin:updater|check", "args": {"timeout": 5000, "headers": [["x-a", "1"]]}},
    {"cmd": "plugin:updater|download", "args": {"onEvent": "string", "rid": 11, "timeout": 1, "headers": []}},
    {"cmd": "plugin:updater|download", "args": {"onEvent": "string", "rid": 11, "headers": []}},
    {"cmd": "plugin:resources|close", "args": {"rid": 71}},
    {"cmd": "plugin:updater|install", "args": {"updateRid": 11, "bytesRid": 72, "restartAfterInstall": false}},
    {"cmd": "plugin:updater|download_and_install", "args": {"onEvent": "string", "rid": 11, "headers": []}},
    {"cmd": "plugin:updater|download", "args": {"onEvent": "string", "rid": 11, "headers": []}},
    {"cmd": "plugin:resources|close", "args": {"rid": 73}},
    {"cmd": "plugin:resources|close", "args": {"rid": 11}},
    {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.com/"}},
    {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.com/", "with": "inAppBrowser"}},
    {"cmd": "plugin:opener|reveal_item_in_dir", "args": {"paths": ["/a"]}},
    {"cmd": "plugin:opener|reveal_item_in_dir", "args": {"paths": ["/a", "/b"]}},
    {"cmd": "plugin:p|register_listener", "args": {"event": "changed", "handler": "string"}},
    {"cmd": "plugin:p|registerListener", "args": {"event": "changed", "handler": "string"}},
    {"cmd": "plugin:p|remove_listener", "args": {"event": "changed", "channelId": "number"}},
    {"cmd": "plugin:path|join", "args": {"paths": ["a", "b"]}},
    {"cmd": "plugin:path|resolve_directory", "args": {"directory": 14}}])"));
}

TEST_F(MockedApi, WindowQueriesImagesAndMenusSendTheirKeysAndBuildTheirClasses) {
  json out = run(R"js(
    const { window: win, webview, dpi, image, menu, tray, mocks, core, app } = B();
    const size = { width: 1440, height: 900 };
    const position = { x: -8, y: 0 };
    answers['plugin:window|inner_size'] = size;
    answers['plugin:window|get_all_windows'] = ['main', 'other'];
    answers['plugin:window|current_monitor'] = { name: 'M', size, position,
      workArea: { position, size: { width: 1440, height: 860 } }, scaleFactor: 1.25 };
    answers['plugin:webview|webview_position'] = position;
    const current = win.getCurrentWindow();
    const inner = await current.innerSize();
    const monitor = await win.currentMonitor();
    out.window = [current.label, inner instanceof dpi.PhysicalSize, inner.width,
                  (await win.getAllWindows()).map((w) => w.label),
                  monitor.size instanceof dpi.PhysicalSize,
                  monitor.workArea.position instanceof dpi.PhysicalPosition, monitor.scaleFactor,
                  await win.primaryMonitor(),
                  (await webview.getCurrentWebview().position()) instanceof dpi.PhysicalPosition];
    await new win.Window('other').isMaximized();
    await win.monitorFromPoint(10.5, 20);
    await app.getVersion();

    answers['plugin:image|new'] = 3;
    answers['plugin:image|rgba'] = new Uint8Array([9, 8, 7, 6]).buffer;
    const picture = await image.Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1);
    out.image = [picture.rid, Array.from(await picture.rgba())];

    let nextRid = 20;
    answers['plugin:menu|new'] = (args) => [nextRid++, args.kind];
    answers['plugin:menu|items'] = [[20, 'MenuItem'], [21, 'Icon'], [22, 'Check']];
    const open = await menu.MenuItem.new({ id: 'open', text: 'Open', action: () => {} });
    const icon = await menu.IconMenuItem.new({ text: 'Pic', icon: picture });
    const root = await menu.Menu.new({ items: [open, { text: 'Quit', action: () => {} }] });
    const children = await root.items();
    out.menu = [open.rid, open.kind, open.id, open instanceof menu.MenuItem, icon.kind,
                root.kind, children.map((c) => [c.rid, c.kind, c.constructor.name])];
    await root.popup(new dpi.LogicalPosition(1, 2), current);
    await open.setText('Open...');

    answers['plugin:tray|new'] = () => { throw 'plugin tray not found'; };
    out.tray = await settle(tray.TrayIcon.new({ tooltip: 'x' }));

    const channels = (k, v) => (typeof v === 'string' && v.startsWith('__CHANNEL__:') ? 'channel' : v);
    out.calls = JSON.parse(JSON.stringify(take(), channels));

    // Where the internals can be replaced (as in this frame), the mocks stand in for the host
    // until cleared.
    mocks.mockIPC((cmd, args) => ['mocked', cmd, args]);
    out.mocked = await core.invoke('plugin:app|name', { a: 1 });
    mocks.clearMocks();
    out.cleared = [await core.invoke('plugin:app|name'), take().length];
  )js");
  EXPECT_EQ(out["window"], json::parse(R"(["main", true, 1440, ["main", "other"], true, true,
                                          1.25, null, true])"));
  EXPECT_EQ(out["image"], json::parse(R"([3, [9, 8, 7, 6]])"));
  EXPECT_EQ(out["menu"], json::parse(R"([20, "MenuItem", "open", true, "Icon", "Menu",
    [[20, "MenuItem", "MenuItem"], [21, "Icon", "IconMenuItem"], [22, "Check", "CheckMenuItem"]]])"));
  EXPECT_EQ(out["tray"], json({{"err", "plugin tray not found"}}));
  EXPECT_EQ(out["calls"], json::parse(R"([
    {"cmd": "plugin:window|inner_size", "args": {"label": "main"}},
    {"cmd": "plugin:window|current_monitor", "args": {}},
    {"cmd": "plugin:window|get_all_windows", "args": {}},
    {"cmd": "plugin:window|primary_monitor", "args": {}},
    {"cmd": "plugin:webview|webview_position", "args": {"label": "main"}},
    {"cmd": "plugin:window|is_maximized", "args": {"label": "other"}},
    {"cmd": "plugin:window|monitor_from_point", "args": {"x": 10.5, "y": 20}},
    {"cmd": "plugin:app|version", "args": {}},
    {"cmd": "plugin:image|new", "args": {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}},
    {"cmd": "plugin:image|rgba", "args": {"rid": 3}},
    {"cmd": "plugin:menu|new", "args": {"kind": "MenuItem", "options": {"id": "open", "text": "Open"}, "handler": "channel"}},
    {"cmd": "plugin:menu|new", "args": {"kind": "Icon", "options": {"text": "Pic", "icon": 3}, "handler": "channel"}},
    {"cmd": "plugin:menu|new", "args": {"kind": "Menu", "options": {"items": [[20, "MenuItem"], {"text": "Quit", "handler": "channel"}]}, "handler": "channel"}},
    {"cmd": "plugin:menu|items", "args": {"rid": 22, "kind": "Menu"}},
    {"cmd": "plugin:menu|popup", "args": {"rid": 22, "kind": "Menu", "window": "main", "at": {"Logical": {"x": 1, "y": 2}}}},
    {"cmd": "plugin:menu|set_text", "args": {"rid": 20, "kind": "MenuItem", "text": "Open..."}},
    {"cmd": "plugin:tray|new", "args": {"options": {"tooltip": "x"}, "handler": "channel"}}])"));
  EXPECT_EQ(out["mocked"], json::parse(R"(["mocked", "plugin:app|name", {"a": 1}])"));
  EXPECT_EQ(out["cleared"], json::parse(R"([null, 1])"));
}

}  // namespace
}  // namespace vellico
