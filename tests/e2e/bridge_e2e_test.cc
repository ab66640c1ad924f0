// The bridge end to end: the real shell, its page scripts and both transports in WebKitGTK,
// against pages served from 127.0.0.1. The test launcher adds the `e2e` module and allows
// commands to the frontend origin only (see launcher_main.cc).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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
using testing::HttpServer;
using testing::Site;

using BridgeE2E = testing::PageTest;

// Shared by every page: `settle` turns a promise into {ok} or {err} (ArrayBuffers as
// {bytes: [...]}), `raw` POSTs to the ipc scheme by hand and describes the answer (readable
// only because the answer allows every origin: the page and the scheme are cross-origin),
// `report` sends the results to the test.
constexpr std::string_view kPrelude = R"js(
const I = window.__BRIDGE_INTERNALS__;
const view = (v) => (v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v);
const settle = (p) => p.then((ok) => ({ ok: view(ok) }), (err) => ({ err }));
const timeout = (p, ms) =>
  Promise.race([p, new Promise((r) => setTimeout(() => r('no answer'), ms))]);
const report = (out, path = '/report') =>
  fetch(path, { method: 'POST', body: JSON.stringify(out) });
const ipcUrl = 'ipc://localhost/' + encodeURIComponent('plugin:e2e|echo');
async function raw(init) {
  try {
    const r = await timeout(fetch(ipcUrl, init), 3000);
    if (r === 'no answer') return r;
    return {
      status: r.status,
      type: r.headers.get('Content-Type'),
      response: r.headers.get('Bridge-Response'),
      text: await r.text(),
    };
  } catch (e) {
    return 'failed: ' + e;
  }
}
)js";

// Invocations whose answers cover results, raw bytes, command errors and the refusals.
constexpr std::string_view kRoundTrips = R"js(
async function roundTrips() {
  const out = {};
  out.transport = await settle(I.invoke('plugin:e2e|transport'));
  out.echo = await settle(
    I.invoke('plugin:e2e|echo', { a: 1, m: new Map([['k', 2]]), u: new Uint8Array([7, 8]) }));
  out.bytes = await settle(I.invoke('plugin:e2e|echo', new Uint8Array([1, 2, 3])));
  out.array = await settle(I.invoke('plugin:e2e|echo', [1, 2, 300]));
  out.fail = await settle(I.invoke('plugin:e2e|fail'));
  out.acl = await settle(I.invoke('plugin:e2e|forbidden'));
  out.noPlugin = await settle(I.invoke('plugin:nope|x'));
  out.noCommand = await settle(I.invoke('plugin:e2e|missing'));
  out.small = await settle(I.invoke('plugin:e2e|sized', { bytes: 100 }).then((r) => r.data.length));
  out.large = await settle(
    I.invoke('plugin:e2e|sized', { bytes: 20000 }).then((r) => r.data.length));
  // Byte bodies around the size of the host's first read of a body each come back whole (as
  // an ArrayBuffer or, over the message channel, as an array of numbers).
  out.bodies = await settle(Promise.all([0, 16383, 16384, 16385, 100000].map(async (n) => {
    const sent = new Uint8Array(n).map((_, i) => (i * 7) % 251);
    const answer = await I.invoke('plugin:e2e|echo', sent);
    const back = answer instanceof ArrayBuffer ? new Uint8Array(answer) : Uint8Array.from(answer);
    return back.length === n && back.every((b, i) => b === sent[i]);
  })));
  out.after = await settle(I.invoke('plugin:e2e|transport'));
  return out;
}
)js";

// Puts kPrelude, kRoundTrips and the caller's script into one script element, so the caller can
// use `settle`, `raw`, `report` and `roundTrips` by name. `head` is placed before that script, so
// a policy given there is in force before the first request is made.
std::string page(std::string_view head, std::string_view script) {
  return "<!doctype html><html><head><meta charset=utf-8>" + std::string(head) +
         "</head><body><script>" + std::string(kPrelude) + std::string(kRoundTrips) +
         std::string(script) + "</script></body></html>";
}

constexpr std::string_view kBlockIpc =
    R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">)";

// Checks the answers that must be the same on both transports. The transport is asked for first
// and last, so a switch in the middle of the run shows. The `bytes` answer is left to the callers,
// because its form depends on the transport.
void expect_round_trips(const json& out, std::string_view transport) {
  EXPECT_EQ(out["transport"], json({{"ok", transport}}));
  // Inside a record a Map arrives as an object and a Uint8Array as an array of numbers, on either
  // transport.
  EXPECT_EQ(out["echo"], json::parse(R"({"ok":{"a":1,"m":{"k":2},"u":[7,8]}})"));
  // 300 does not fit in a byte, so this shows that a plain array stays JSON and is not taken for
  // raw bytes.
  EXPECT_EQ(out["array"], json::parse(R"({"ok":[1,2,300]})"));
  EXPECT_EQ(out["fail"], json({{"err", "e2e failure"}}));
  EXPECT_EQ(out["acl"], json({{"err", "Command plugin:e2e|forbidden not allowed by ACL"}}));
  // The three refusals differ in text, so each shows which step answered: the permission check,
  // the plugin lookup or the command lookup.
  EXPECT_EQ(out["noPlugin"], json({{"err", "plugin nope not found"}}));
  EXPECT_EQ(out["noCommand"], json({{"err", "Command missing not found"}}));
  EXPECT_EQ(out["small"], json({{"ok", 100}}));
  EXPECT_EQ(out["large"], json({{"ok", 20000}}));
  // The page compares the bytes itself and reports one boolean for each length. Byte i is i * 7 %
  // 251, a pattern that repeats every 251 bytes. As 16384 is 65 * 251 + 69, a lost block of that
  // size would shift the pattern by 69 places and be noticed, which a pattern repeating every 256
  // bytes would hide.
  EXPECT_EQ(out["bodies"], json::parse(R"({"ok":[true,true,true,true,true]})"));
  EXPECT_EQ(out["after"], json({{"ok", transport}}));
}

// After the round trips the page tries to overwrite `invoke` and to delete the whole object. Had
// the delete worked, reading `invoke` afterwards would throw, no report would be sent, and the
// wait below would fail rather than an expectation.
TEST_F(BridgeE2E, InvokeOverTheCustomProtocol) {
  Site site({{"/", page("", R"js(
    (async () => {
      const out = await roundTrips();
      try { I.invoke = null; } catch {}
      try { delete window.__BRIDGE_INTERNALS__; } catch {}
      out.stillThere = typeof window.__BRIDGE_INTERNALS__.invoke;
      out.isBridge = window.isBridge;
      out.keyVisible = JSON.stringify(Object.getOwnPropertyNames(I)).includes('KEY');
      report(out);
    })();)js")}});
  // The URL comes from the server inside the finished Site, so `front` can only be filled in after
  // construction. It has to be set before launch, whose shell loads the page.
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  expect_round_trips(out, "custom-protocol");
  // `settle` writes an ArrayBuffer as an object with a `bytes` member, so this form shows that the
  // answer came as raw bytes and not as a JSON array.
  EXPECT_EQ(out["bytes"], json::parse(R"({"ok":{"bytes":[1,2,3]}})"));
  EXPECT_EQ(out["stillThere"], "function");
  EXPECT_EQ(out["isBridge"], true);
  // getOwnPropertyNames lists non-enumerable properties as well. The check covers the names on the
  // object, not the values behind them.
  EXPECT_EQ(out["keyVisible"], false);
}

TEST_F(BridgeE2E, TheAppModuleAnswersThroughTheCompiledCommandTableOnBothTransports) {
  // The frontend origin counts as local, so the table's local grants for the window "main"
  // apply. `register_listener` is granted but the app module does not have it; the http module
  // is granted and registered, but has no commands in this build yet.
  constexpr std::string_view kCalls = R"js(
    async function appCalls() {
      return {
        bridgeVersion: await settle(I.invoke('plugin:app|bridge_version')),
        name: await settle(I.invoke('plugin:app|name')),
        ungranted: await settle(I.invoke('plugin:app|nope')),
        unknown: await settle(I.invoke('plugin:app|register_listener')),
        granted: await settle(I.invoke('plugin:http|fetch')),
        dialog: await settle(I.invoke('plugin:dialog|message')),
      };
    }
  )js";
  // The report is awaited before the page moves on, because leaving the document could cut off a
  // request still under way. It also fixes the order of the two reports, which the loop below
  // relies on.
  const std::string first = std::string(kCalls) +
                            "appCalls().then(async (out) => { await report(out); "
                            "location.href = '/blocked'; });";
  const std::string blocked = std::string(kCalls) + "appCalls().then(report);";
  Site site({{"/", page("", first)}, {"/blocked", page(kBlockIpc, blocked)}});
  site.front = site.server().url("/");
  // The other tests leave `table` at its default; here the answers depend on the grants in the
  // compiled table.
  auto shell = launch(site.front, /*table=*/true);
  // `nth` picks a report by its order of arrival: 0 is from the first page, 1 from /blocked, whose
  // policy forces the message channel. The expectations are the same for both.
  for (std::size_t nth : {0, 1}) {
    SCOPED_TRACE(nth == 0 ? "custom protocol" : "message channel");
    const json out = wait_report(site.server(), *shell, "/report", nth);
    // The version is compared as a literal, so this line must change together with the version the
    // app module reports.
    EXPECT_EQ(out["bridgeVersion"], json({{"ok", "2.12.7"}}));
    // Only the type is checked, so the test does not depend on the name the launcher is given.
    EXPECT_TRUE(out["name"]["ok"].is_string()) << out["name"];
    // A command without a grant stops at the permission check, while a granted one passes it and
    // fails at the lookup. The two texts therefore tell which step answered.
    EXPECT_EQ(out["ungranted"], json({{"err", "Command plugin:app|nope not allowed by ACL"}}));
    EXPECT_EQ(out["unknown"], json({{"err", "Command register_listener not found"}}));
    // A granted module command reaches its handler, which answers for itself.
    EXPECT_EQ(out["granted"], json({{"err", "missing client-config header"}}));
    EXPECT_EQ(out["dialog"], json({{"err", "Command plugin:dialog|message not allowed by ACL"}}));
  }
}

TEST_F(BridgeE2E, AfterTheCustomProtocolFailsThePageUsesTheMessageChannelForGood) {
  // The policy refuses the ipc scheme to fetch, so the first request fails and every later one
  // goes through window.ipc. Results of over 8,192 bytes come back by script: were they sent
  // through the one-shot channel, the page would have to fetch them over the blocked scheme.
  Site site({{"/", page(kBlockIpc, "roundTrips().then(report);")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  // The very first call of the round trips must already name the message channel: the request that
  // failed is sent again by the other way and its caller still gets an answer.
  expect_round_trips(out, "message-channel");
  // Raw bytes inside a record travel as an array of byte values.
  EXPECT_EQ(out["bytes"], json::parse(R"({"ok":[1,2,3]})"));
}

// A page that replaces, after the bootstrap scripts ran, everything a careless sender would
// hand the invoke key to: fetch, the Headers methods, getters on Object.prototype for every
// member the fetch, event and JSON machinery reads, JSON.stringify, Symbol.hasInstance, event
// dispatch and the event constructors, and String methods. Every value a hook sees is kept.
constexpr std::string_view kHostileHooks = R"js(
const seen = [];
const candidates = new Set();
const origStringify = JSON.stringify;
let noting = false;
function collect(value, depth) {
  if (typeof value === 'string') {
    if (value.length === 20) candidates.add(value);
  } else if (value !== null && typeof value === 'object' && depth < 3) {
    try { for (const k of Reflect.ownKeys(value)) collect(value[k], depth + 1); } catch {}
    try { if (value instanceof Headers) for (const [, v] of value) collect(v, depth + 1); } catch {}
  }
}
function note(where, value) {
  if (noting) return;
  noting = true;
  try {
    collect(value, 0);
    let text;
    try { text = typeof value === 'string' ? value : origStringify(value); } catch { text = '?'; }
    seen.push(where + ' ' + text);
  } finally {
    noting = false;
  }
}
const origFetch = window.fetch;
window.fetch = function (input, init) {
  note('fetch', [String(input), init]);
  if (init && init.headers) note('fetch headers', init.headers);
  return origFetch.apply(this, arguments);
};
for (const name of ['set', 'append', 'get', 'has', 'forEach']) {
  const orig = Headers.prototype[name];
  Headers.prototype[name] = function (...args) { note('Headers.' + name, [this, ...args]); return orig.apply(this, args); };
}
const origEntries = Headers.prototype.entries;
Headers.prototype[Symbol.iterator] = function () { note('Headers.iterator', this); return origEntries.call(this); };
for (const name of ['method', 'body', 'headers', 'mode', 'credentials', 'cache', 'redirect',
                    'referrer', 'referrerPolicy', 'integrity', 'keepalive', 'signal', 'priority',
                    'duplex', 'toJSON', 'then', 'detail', 'bubbles', 'cancelable', 'composed',
                    'relatedTarget']) {
  Object.defineProperty(Object.prototype, name, {
    configurable: true,
    get() { note('Object.prototype.' + name, this); return undefined; },
    set(v) { Object.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
  });
}
JSON.stringify = function (...args) { note('JSON.stringify', args); return origStringify.apply(this, args); };
const origParse = JSON.parse;
JSON.parse = function (...args) { note('JSON.parse', args); return origParse.apply(this, args); };
for (const C of [Map, ArrayBuffer, Uint8Array, Object, Array, Headers, Response, Blob]) {
  Object.defineProperty(C, Symbol.hasInstance, { configurable: true, value(v) {
    note('hasInstance ' + C.name, v);
    return Function.prototype[Symbol.hasInstance].call(C, v);
  } });
}
for (const name of ['dispatchEvent', 'addEventListener']) {
  const orig = EventTarget.prototype[name];
  EventTarget.prototype[name] = function (...args) { note('EventTarget.' + name, [this, ...args]); return orig.apply(this, args); };
}
window.CustomEvent = class extends CustomEvent {
  constructor(type, init) { note('CustomEvent', [type, init]); super(type, init); }
};
window.MouseEvent = class extends MouseEvent {
  constructor(type, init) { note('MouseEvent', [type, init]); super(type, init); }
};
for (const name of ['indexOf', 'slice', 'split', 'toLowerCase', 'trim', 'concat', 'substring']) {
  const orig = String.prototype[name];
  String.prototype[name] = function (...args) { note('String.' + name, String(this)); return orig.apply(this, args); };
}
// The relay and the shim meet at document start; a page listening for their events from its
// first script must never see one.
const relayEvents = [];
for (const type of ['bridge-relay-hello', 'bridge-relay-ready', 'bridge-relay-ack',
                    'bridge-relay-message']) {
  for (const target of [window, document]) {
    target.addEventListener(type, (e) => relayEvents.push(type), true);
  }
}
async function hostileRun() {
  const out = {};
  out.echo = await settle(I.invoke('plugin:e2e|echo',
    { m: new Map([['k', 1]]), u: new Uint8Array([5]) }, { headers: { 'X-Test': 'a' } }));
  out.bytes = await settle(I.invoke('plugin:e2e|echo', new Uint8Array([4, 2])));
  out.fail = await settle(I.invoke('plugin:e2e|fail'));
  out.transport = await settle(I.invoke('plugin:e2e|transport'));
  out.leaks = seen.filter((t) => /bridge-invoke-key|__BRIDGE_INVOKE_KEY__/i.test(t));
  out.hooked = seen.length;
  out.relayEvents = relayEvents;
  // Any 20-character text a hook saw is tried as the key; the control shows tries are seen.
  candidates.add('control-key-00000000');
  out.tried = candidates.size;
  for (const key of candidates) {
    window.ipc.postMessage(origStringify({ cmd: 'plugin:e2e|note', callback: 1, error: 2,
      payload: {}, __BRIDGE_INVOKE_KEY__: key }));
  }
  return out;
}
)js";

// `collect` keeps every string of exactly 20 characters that it reaches in a hooked value, and
// `hostileRun` posts a `note` command with each of them as the key. A right guess would be
// authorized and leave a line on standard error. If the length of the key changes, the filter in
// `collect` must change too, or the guesses would miss it.
TEST_F(BridgeE2E, PageScriptsThatReplaceBuiltInsNeverSeeTheKey) {
  const std::string first = std::string(kHostileHooks) + R"js(
    hostileRun().then(async (out) => { await report(out); location.href = '/blocked'; });)js";
  // A navigation gives the next document fresh built-ins, so the second page has to install all
  // the hooks again.
  const std::string blocked = std::string(kHostileHooks) + "hostileRun().then(report);";
  Site site({{"/", page("", first)}, {"/blocked", page(kBlockIpc, blocked)}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  for (std::size_t nth : {0, 1}) {
    SCOPED_TRACE(nth == 0 ? "custom protocol" : "message channel");
    const json out = wait_report(site.server(), *shell, "/report", nth);
    EXPECT_EQ(out["echo"], json::parse(R"({"ok":{"m":{"k":1},"u":[5]}})"));
    EXPECT_EQ(out["bytes"],
              json::parse(nth == 0 ? R"({"ok":{"bytes":[4,2]}})" : R"({"ok":[4,2]})"));
    EXPECT_EQ(out["fail"], json({{"err", "e2e failure"}}));
    EXPECT_EQ(out["transport"], json({{"ok", nth == 0 ? "custom-protocol" : "message-channel"}}));
    // This looks for the names of the key's header and record field, in any letter case, in the
    // text of each hooked value. The guesses sent by the page cover the key's value when it turns
    // up without its name.
    EXPECT_EQ(out["leaks"], json::array());
    // Shows that the hooks record at all, without which the empty list of leaks would prove
    // nothing. It does not show that the bridge ran into one: the `instanceof ArrayBuffer` in the
    // page's own `view` is enough to raise the count.
    EXPECT_GT(out["hooked"].get<int>(), 0);
    EXPECT_EQ(out["relayEvents"], json::array());
  }
  // The guesses are posted without any answer to wait for, so the host is given a second to handle
  // them and write its lines before standard error is read.
  std::this_thread::sleep_for(1s);
  const std::string errors = shell->stderr_text();
  // The control key is 20 characters long like the other guesses and is known to be wrong. Its
  // line proves that guesses reach the host; without it, the next check could pass because nothing
  // had arrived.
  EXPECT_NE(errors.find("control-key-00000000"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("authorize plugin:e2e|note"), std::string::npos) << errors;
}

// Each POST but the last differs from `good` in a single header, so its answer can be put down to
// that header. The requests are made with `raw`, since the headers must be set by hand. The key in
// `good` is itself wrong, so even the request with well-formed headers runs no command.
TEST_F(BridgeE2E, BrokenHeadersGetTheParseAnswers) {
  Site site({{"/", page("", R"js(
    (async () => {
      const good = { 'Content-Type': 'application/json', 'Bridge-Callback': '1',
                     'Bridge-Error': '2', 'Bridge-Invoke-Key': 'wrong-key-in-header' };
      const without = (name) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== name));
      const post = (headers) => raw({ method: 'POST', body: '{}', headers });
      const out = {};
      out.noKey = await post(without('Bridge-Invoke-Key'));
      out.noCallback = await post(without('Bridge-Callback'));
      out.negativeCallback = await post({ ...good, 'Bridge-Callback': '-1' });
      out.hugeCallback = await post({ ...good, 'Bridge-Callback': '4294967296' });
      out.noError = await post(without('Bridge-Error'));
      out.letterError = await post({ ...good, 'Bridge-Error': '4x' });
      out.html = await post({ ...good, 'Content-Type': 'text/html' });
      out.get = await raw({ method: 'GET' });
      out.wrongKey = await post(good);
      out.after = await settle(I.invoke('plugin:e2e|echo', { alive: true }));
      report(out);
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  // The shape shared by the refusals. The null `response` is what Headers.get returns when the
  // page finds no Bridge-Response header in the answer.
  auto error = [](std::string text) {
    return json{
        {"status", 500}, {"type", "text/plain"}, {"response", nullptr}, {"text", std::move(text)}};
  };
  EXPECT_EQ(out["noKey"], error("missing Bridge-Invoke-Key header"));
  EXPECT_EQ(out["noCallback"], error("missing Bridge-Callback header"));
  // Only digits count as numeric, so the minus sign alone is enough for a refusal.
  EXPECT_EQ(out["negativeCallback"],
            error("Bridge callback header value must be a numeric string"));
  // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold. It
  // consists of digits only, yet gets the same answer as -1, so a value out of range is treated as
  // not numeric.
  EXPECT_EQ(out["hugeCallback"], error("Bridge callback header value must be a numeric string"));
  EXPECT_EQ(out["noError"], error("missing Bridge-Error header"));
  // The value must be a number to its end: a leading digit, as in 4x, is not enough.
  EXPECT_EQ(out["letterError"], error("Bridge error header value must be a numeric string"));
  EXPECT_EQ(out["html"], error("content type text/html is not implemented"));
  // The GET carries none of the bridge headers, so the answer shows that the method is checked
  // before they are missed.
  EXPECT_EQ(out["get"], json({{"status", 405},
                              {"type", "text/plain"},
                              {"response", nullptr},
                              {"text", "only POST and OPTIONS are allowed"}}));
  // A wrong key is dropped unanswered, with one line on standard error.
  EXPECT_EQ(out["wrongKey"], "no answer");
  // The page's own bridge must still work after the malformed requests, including the one that
  // never got an answer.
  EXPECT_EQ(out["after"], json({{"ok", {{"alive", true}}}}));
  EXPECT_NE(shell->stderr_text().find("wrong-key-in-header"), std::string::npos);
}

TEST_F(BridgeE2E, BlobFileAndFormDataBodiesWithoutTheKeyLeaveTheShellAlive) {
  // Reading such bodies crashes the web view's scheme handler; they come only from scripts
  // that lack the key, so they are refused before the body is read.
  Site site({{"/", page("", R"js(
    (async () => {
      const bodies = {
        blob: () => new Blob(['{"a":1}']),
        file: () => new File(['xyz'], 'a.bin'),
        formData: () => { const f = new FormData(); f.append('f', new File(['x'], 'a.txt')); return f; },
        jsonBlob: () => new Blob(['{}'], { type: 'application/json' }),
      };
      const out = {};
      for (const [name, make] of Object.entries(bodies)) {
        const headers = { 'Bridge-Callback': '1', 'Bridge-Error': '2' };
        out[name + 'NoKey'] = await raw({ method: 'POST', body: make(), headers });
        out[name + 'WrongKey'] = await raw({ method: 'POST', body: make(),
          headers: { ...headers, 'Bridge-Invoke-Key': 'blob-wrong-key' } });
      }
      out.after = await settle(I.invoke('plugin:e2e|echo', new Uint8Array([9])));
      report(out);
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  const auto refused = [](std::string text) {
    return json{{"status", 500}, {"type", "text/plain"}, {"response", nullptr}, {"text", text}};
  };
  const std::string missing_key = "missing Bridge-Invoke-Key header";
  // The form data is refused here for its missing key, but further down, with a wrong key, for its
  // content type. So the head parse asks first whether the key is there, then looks at the content
  // type, and the key's value is compared last.
  for (const char* name : {"blob", "file", "formData", "jsonBlob"}) {
    EXPECT_EQ(out[std::string(name) + "NoKey"], refused(missing_key)) << name;
  }
  // The form data is left out because its content type is refused first. A Blob or File without a
  // type sends no Content-Type header and `jsonBlob` sends application/json; all three get as far
  // as the key compare. "no answer" is what `raw` gives after waiting 3 seconds.
  for (const char* name : {"blob", "file", "jsonBlob"}) {
    SCOPED_TRACE(name);
    // Dropped unanswered: the key compare comes before the body is read.
    EXPECT_EQ(out[std::string(name) + "WrongKey"], "no answer");
  }
  // With every header in place, a multipart body is refused on its content type, which the
  // head parse checks before the key compare; its body is not read either.
  EXPECT_EQ(out["formDataWrongKey"]["status"], 500);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this prefix. The rest is not compared, because the browser adds a
  // boundary to the type that changes between requests.
  EXPECT_EQ(out["formDataWrongKey"]["text"].get<std::string>().rfind(
                "content type multipart/form-data", 0),
            0u)
      << out["formDataWrongKey"];
  // The `bytes` form means an ArrayBuffer came back, so the page is still on the custom protocol:
  // the requests left unanswered did not move it to the message channel.
  EXPECT_EQ(out["after"], json::parse(R"({"ok":{"bytes":[9]}})"));
  EXPECT_TRUE(alive(*shell));
}

// One page sends all the awkward input in turn and ends with a plain echo, so a single report
// tells whether the host still answers after the whole sequence. What the host made of the records
// that get no reply can only be read from its standard error, further down.
TEST_F(BridgeE2E, AHostilePageLeavesTheShellAliveAndAnswering) {
  Site site({{"/", page("", R"js(
    (async () => {
      const out = {};
      // A record over several lines, starting with a line feed: the relay joins the document's
      // URL and the text with a line feed, and the text must arrive whole. Its key is wrong, so
      // the host names it in the refusal.
      window.ipc.postMessage('\n' + JSON.stringify({ cmd: 'plugin:e2e|echo', callback: 1,
                                                      error: 2, payload: { a: [1, 2] },
                                                      __BRIDGE_INVOKE_KEY__: 'multi-line' },
                                                    null, 2));
      // Records nested 100,000 deep in the callback, as arrays and as objects.
      const arrays = '['.repeat(100000) + ']'.repeat(100000);
      const objects = '{"a":'.repeat(100000) + '0' + '}'.repeat(100000);
      for (const deep of [arrays, objects]) {
        window.ipc.postMessage('{"cmd":"plugin:e2e|echo","callback":' + deep +
                               ',"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k"}');
      }
      // Nested command arguments: the object and 127 arrays make 128 levels.
      const nest = (n) => { let v = 0; for (let i = 0; i < n; ++i) v = [v]; return v; };
      out.atLimit = await settle(I.invoke('plugin:e2e|echo', { a: nest(127) }).then(() => 'ok'));
      out.deeper = await settle(I.invoke('plugin:e2e|echo', { a: nest(128) }));
      out.veryDeep = await settle(I.invoke('plugin:e2e|echo', { a: nest(100000) }));
      // A burst of wrong-key records whose key holds a C1 control; after a pause, one more.
      const wrong = JSON.stringify({ cmd: 'plugin:e2e|echo', callback: 1, error: 2, payload: {},
                                     __BRIDGE_INVOKE_KEY__: 'burst\u0085key' });
      for (let i = 0; i < 10000; ++i) window.ipc.postMessage(wrong);
      await new Promise((r) => setTimeout(r, 1500));
      window.ipc.postMessage(wrong);
      // A body one byte over the cap.
      out.oversized = await settle(
        I.invoke('plugin:e2e|echo', new Uint8Array(256 * 1024 * 1024 + 1)).then(() => 'ok'));
      out.after = await settle(I.invoke('plugin:e2e|echo', { alive: true }));
      report(out);
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front);
  const json out = wait_report(site.server(), *shell);
  // Exactly 128 levels are still accepted. The page replaces the echoed value with 'ok', so the
  // report itself does not carry the deep nesting.
  EXPECT_EQ(out["atLimit"], json({{"ok", "ok"}}));
  // 128 arrays and the object around them make 129 levels, one too many.
  EXPECT_EQ(out["deeper"], json({{"err", "JSON nested deeper than 128 levels"}}));
  // Only a failure is required, not its text: if the call is rejected with an Error object, the
  // message is lost when `report` turns it into JSON.
  EXPECT_TRUE(out["veryDeep"].contains("err")) << out["veryDeep"];
  // The limit is 256 * 1024 * 1024 = 268435456 bytes, and the page sends 268435457.
  EXPECT_EQ(out["oversized"],
            json({{"err", "request body is larger than the limit of 268435456 bytes"}}));
  EXPECT_EQ(out["after"], json({{"ok", {{"alive", true}}}}));
  EXPECT_TRUE(alive(*shell));

  // The wrong-key lines are few, escaped, and followed by the count of those left out.
  const std::string err = shell->stderr_text();
  // Counts the mismatch lines by a text they share. Each search starts one character after the
  // last match, so no occurrence is counted twice.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = err.find("expected <redacted>", at)) != std::string::npos; ++at) {
    ++lines;
  }
  // The lower bound guards the upper one: if the wording of the line changed, the count would be 0
  // and would pass as fewer than 200. The burst alone has 10,000 records, so staying below 200
  // means that most were left out.
  EXPECT_GT(lines, 0u);
  EXPECT_LT(lines, 200u) << err.substr(0, 2000);
  // The key stands near the end of a record that starts with a line feed and is spread over
  // several lines. Finding it here shows that the text was not cut at a line feed.
  EXPECT_NE(err.find("received multi-line"), std::string::npos) << err.substr(0, 2000);
  // U+0085 is the two bytes C2 85 in UTF-8. The doubled backslashes look for the escaped spelling,
  // a visible backslash followed by xc2 and so on.
  EXPECT_NE(err.find("received burst\\xc2\\x85key"), std::string::npos) << err.substr(0, 2000);
  // Here the single backslashes stand for the raw bytes, which must not reach the output. The
  // second escape ends after 85 only because k is not a hex digit; a key text starting with a
  // letter from a to f would be read as part of it.
  EXPECT_EQ(err.find("burst\xc2\x85key"), std::string::npos);
  // The page sends one more wrong key 1.5 seconds after the burst, so that a count held back until
  // a later record is still written.
  EXPECT_NE(err.find("similar lines suppressed"), std::string::npos) << err.substr(0, 2000);
}

// Every route puts its own tag into the made-up key, so a line on standard error names the way a
// record got through.
TEST_F(BridgeE2E, ForgedRecordsFromACrossOriginFrameGetNothingThrough) {
  // The frame (another origin) posts records to every message handler it can name and to its
  // parent. A record that reached the host would be dispatched and, with its made-up key, leave
  // a mismatch line naming that key on standard error; the top document's own record shows that
  // such lines are written.
  const std::string frame = R"html(<!doctype html><script>
    const record = (tag) => JSON.stringify({ cmd: 'plugin:e2e|note', callback: 1, error: 2,
      payload: {}, options: null, __BRIDGE_INVOKE_KEY__: 'forged-' + tag });
    const handlers = (window.webkit && window.webkit.messageHandlers) || {};
    for (const name of ['bridgeRelay', 'bridge', 'ipc', 'external', 'vellico', 'relay']) {
      try { handlers[name].postMessage(record('handler-' + name)); } catch {}
      try { handlers[name].postMessage({ url: '{FRONT}', text: record('wrapped-' + name) }); } catch {}
    }
    parent.postMessage(record('parent'), '*');
    try { parent.ipc.postMessage(record('parent-ipc')); } catch {}
    try { window.ipc.postMessage(record('own-ipc')); } catch {}
    fetch('/frame-done', { mode: 'no-cors' });
  </script>)html";
  // The second site has its own server. An origin includes the port, so the frame is cross-origin
  // to the page around it although both come from the same address.
  Site other({{"/frame", frame}});
  // The page's message listener does nothing, so a record posted to the parent goes no further
  // through the page's own code. The page's own record waits 1.5 seconds to give the frame time to
  // load and post, and the report follows 500 ms later.
  Site site({{"/", page("", R"js(
    const iframe = document.createElement('iframe');
    iframe.src = '{OTHER}frame';
    document.body.appendChild(iframe);
    window.addEventListener('message', () => {});
    setTimeout(() => {
      window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:e2e|note', callback: 1, error: 2,
        payload: {}, __BRIDGE_INVOKE_KEY__: 'forged-top' }));
      setTimeout(() => report({ done: true }), 500);
    }, 1500);)js")}});
  site.front = site.server().url("/");
  site.other = other.server().url("/");
  // Each site needs the address of the other, so both are built first and linked afterwards,
  // before launch loads a page that uses the links.
  other.front = site.front;
  auto shell = launch(site.front);
  // The frame requests this path as its last step, so its arrival proves that every attempt was
  // made. If the frame never ran, the checks for absent lines would pass without meaning anything,
  // hence the assertion.
  ASSERT_TRUE(other.server().wait_for_path("/frame-done", 60s)) << shell->stderr_text();
  // The content of the report does not matter, only that it arrives: by then the page's own record
  // has been posted for half a second.
  wait_report(site.server(), *shell);
  const std::string errors = shell->stderr_text();
  EXPECT_NE(errors.find("forged-top"), std::string::npos) << errors;
  // Each search is for the start of a tag and so covers several routes: this one all the handler
  // names, and forged-parent both the message to the parent and the call of its `ipc` object.
  EXPECT_EQ(errors.find("forged-handler"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("forged-wrapped"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("forged-parent"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("forged-own"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("authorize plugin:e2e|note"), std::string::npos) << errors;
  EXPECT_TRUE(alive(*shell));
}

TEST_F(BridgeE2E, ADocumentOfAnotherOriginIsRefusedOnBothTransports) {
  // The frontend navigates the window to another origin. That document gets the bootstrap
  // scripts (and the key) too, yet every command it sends is refused: over the custom protocol
  // (its Origin header) and over the message channel (the URL the relay read). Last it posts a
  // record and at once navigates back to the frontend: the record is still its own.
  Site other({{"/custom", page("", R"js(
      (async () => {
        await report({ echo: await settle(I.invoke('plugin:e2e|echo', {})),
                       transport: await settle(I.invoke('plugin:e2e|transport')) });
        location.href = '{OTHER}channel';
      })();)js")},
              {"/channel", page(kBlockIpc, R"js(
      (async () => {
        await report({ echo: await settle(I.invoke('plugin:e2e|echo', {})),
                       transport: await settle(I.invoke('plugin:e2e|transport')) });
        // The custom protocol has failed here, so this record goes out through window.ipc at
        // once, and the navigation starts right after it.
        I.invoke('plugin:e2e|note');
        location.href = '{FRONT}landed';
      })();)js")}});
  // The front page only redirects, so the window starts at the allowed origin and reaches the
  // other one by navigation, not by being launched there.
  Site site({{"/", "<!doctype html><script>location.href = '{OTHER}custom';</script>"},
             {"/landed", page("", "report({ landed: location.href });")}});
  site.front = site.server().url("/");
  site.other = other.server().url("/");
  other.front = site.front;
  // /custom moves on to /channel through the same placeholder, so this site also needs its own
  // address as `other`.
  other.other = site.other;
  auto shell = launch(site.front);

  const auto refused = [](std::string_view command) {
    return json({{"err", "Command " + std::string(command) + " not allowed by ACL"}});
  };
  // `report` posts to a path without a host, which goes to the server of the document that sends
  // it. The two refused pages therefore report to the other site's server, in the order they are
  // visited.
  const json custom = wait_report(other.server(), *shell, "/report", 0);
  EXPECT_EQ(custom["echo"], refused("plugin:e2e|echo"));
  // Because this command is refused as well, the answer cannot name the transport in use. It is
  // the policy on /channel that makes the second round go through window.ipc.
  EXPECT_EQ(custom["transport"], refused("plugin:e2e|transport"));
  const json channel = wait_report(other.server(), *shell, "/report", 1);
  EXPECT_EQ(channel["echo"], refused("plugin:e2e|echo"));
  EXPECT_EQ(channel["transport"], refused("plugin:e2e|transport"));
  // This report comes from the frontend page again, so it arrives at the first site's server.
  const json landed = wait_report(site.server(), *shell);
  EXPECT_EQ(landed["landed"], site.front + "landed");

  // Every request was authorized as coming from the other origin's documents, the raced
  // record included.
  const std::string errors = shell->stderr_text();
  const std::string note = "authorize plugin:e2e|note ";
  const auto at = errors.find(note);
  // The position is used in the comparison below, so the test must not go on when nothing was
  // found.
  ASSERT_NE(at, std::string::npos) << errors;
  // 7 is the length of "channel", so the full address of the sending document is compared, right
  // after the command's name and a space.
  EXPECT_EQ(errors.compare(at + note.size(), site.other.size() + 7, site.other + "channel"), 0)
      << errors;
  // If the host took the sender's address from the window's current page instead of from the
  // record's own document, the raced record could appear here under the frontend's address.
  EXPECT_EQ(errors.find("authorize plugin:e2e|note " + site.front), std::string::npos) << errors;
}

}  // namespace
}  // namespace vellico
