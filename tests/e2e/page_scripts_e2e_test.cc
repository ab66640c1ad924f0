// The bootstrap scripts in the real engine: the read-only globals, frames without them, the
// metadata, the payload encoder, the module scripts (drag regions, link clicks, alert and
// confirm) and, run in a sandbox with a stand-in `window`, the parts no real page can reach
// (an `invoke` made before `ipc` exists, the Windows address form).
//
// Without "table" the test launcher allows every command and writes "authorize <command>
// <origin URL>" for each request. A page whose custom-protocol requests are blocked sends
// through the message channel, where the origin URL is the document's URL read at the moment
// of sending, so a page that sets its fragment before each case shows on standard error which
// case sent what.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bridge/page_scripts.h"
#include "services/dialog/dialog_module.h"
#include "services/opener/opener_module.h"
#include "tests/e2e/page_harness.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Site;

using PageScriptsE2E = testing::PageTest;

// Goes in front of each script that page() builds. `settle` turns a rejection into an {err:
// string} value, so an awaited case that fails becomes data in the report instead of ending the
// script. `view` is needed because JSON.stringify writes an ArrayBuffer as an empty object: two
// bytes 4 and 5 are reported as {bytes: [4, 5]}. The error listener posts `failed` to the same
// path as a normal report, so the waiting test sees a script error without running into its
// timeout.
constexpr std::string_view kPrelude = R"js(
const I = window.__BRIDGE_INTERNALS__;
const view = (v) => (v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v);
const settle = (p) => p.then((ok) => ({ ok: view(ok) }), (err) => ({ err: String(err) }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const report = (out, path = '/report') =>
  fetch(path, { method: 'POST', body: JSON.stringify(out) });
window.addEventListener('error', (e) => report({ failed: e.message, line: e.lineno }));
)js";

// Prelude and script share one script element, so the script can use the prelude's constants
// directly. That element comes after the body, so the elements the script looks up already exist
// when it runs. The pieces are joined without escaping: text holding a closing script tag has to
// go through js_string first, or the element would end early.
std::string page(std::string_view head, std::string_view body, std::string_view script) {
  return "<!doctype html><html><head><meta charset=utf-8>" + std::string(head) + "</head><body>" +
         std::string(body) + "<script>" + std::string(kPrelude) + std::string(script) +
         "</script></body></html>";
}

// The custom protocol refused by the page's policy: every request goes by the message channel.
constexpr std::string_view kBlockIpc =
    R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">)";

// `text` as a string literal that can stand inside an inline <script> element.
std::string js_string(std::string_view text) {
  // The JSON dump supplies the surrounding quotes and escapes quotes and backslashes, which makes
  // the result a valid JavaScript literal. It leaves the slash alone, so a closing script tag
  // inside the text would still end the inline element. Putting a backslash between "<" and "/"
  // hides the tag from the HTML parser, while JavaScript reads the pair as a plain slash and gets
  // the same text back.
  std::string literal = json(std::string(text)).dump();
  testing::replace_all(literal, "</", "<\\/");
  return literal;
}

// The check is non-fatal because this helper has to return a string. A template that does not
// render is recorded as a failure with its error and comes back empty, so the test goes on and the
// sandbox checks using that script will fail as well.
std::string rendered(std::string_view script, const bridge::PageValues& values) {
  auto text = bridge::render_page_template(script, values);
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

// Holds characters that are troublesome when a label is written into a script: a quote and a
// backslash act inside a string literal, U+2028 counts as a line break in older JavaScript, the
// closing script tag ends an inline element, and the accented letter needs more than one UTF-8
// byte.
constexpr std::string_view kOddLabel = "we\"ird\\ label \u2028 </script> \u00e9";

// The scripts the sandbox runs, rendered by the host's own renderer.
std::string sandbox_sources() {
  const bridge::PageValues windows{.os_name = "windows", .protocol_scheme = "http"};
  // The two labels differ, so a template that swapped window and webview would show up in the
  // comparison.
  const bridge::PageValues odd{.window_label = kOddLabel, .webview_label = "view"};
  // The scripts are emitted as string constants, not as code, so nothing in them runs until runIn
  // passes the text to `new Function`. The constant names are the ones sandboxChecks uses and have
  // to change together with it.
  return "const coreWindows = " + js_string(rendered(bridge::scripts::core(), windows)) +
         ";\nconst metadataOdd = " + js_string(rendered(bridge::scripts::metadata(), odd)) +
         ";\nconst dialogScript = " + js_string(services::dialog_page_script()) +
         ";\nconst openerScript = " + js_string(services::opener_page_script()) + ";\n";
}

// Runs `text` with `window` (and the timer functions) bound to a stand-in object.
constexpr std::string_view kSandbox = R"js(
const runIn = (fake, text, timers = {}) =>
  new Function('window', 'setInterval', 'clearInterval', text)(
    fake, timers.setInterval || setInterval, timers.clearInterval || clearInterval);

async function sandboxChecks() {
  const out = {};

  // invoke before ipc exists: queued, then sent in order once ipc is defined.
  const fake = { __BRIDGE_INTERNALS__: { plugins: {} }, crypto: window.crypto };
  const periods = [];
  runIn(fake, coreWindows, { setInterval: (fn, ms) => { periods.push(ms); return setInterval(fn, ms); } });
  const FI = fake.__BRIDGE_INTERNALS__;
  const sent = [];
  const first = FI.invoke('first', { n: 1 });
  const second = FI.invoke('second');
  await sleep(150);
  out.sentBeforeIpc = sent.length;
  const definedAt = performance.now();
  Object.defineProperty(FI, 'ipc', { value: (m) => {
    sent.push({ cmd: m.cmd, payload: m.payload, after: performance.now() - definedAt });
    FI.runCallback(m.callback, m.cmd + ' done');
  } });
  out.results = await Promise.all([first, second]);
  out.third = await FI.invoke('third');
  out.sent = sent.map(({ cmd, payload }) => ({ cmd, payload }));
  out.queuedSentAfter = Math.max(sent[0].after, sent[1].after);
  out.periods = periods;
  out.windowsForm = FI.convertFileSrc('C:\\a b.png');
  out.windowsIpc = FI.convertFileSrc('plugin:window|start_dragging', 'ipc');

  // Metadata labels come out as the host had them, whatever they hold.
  const meta = { __BRIDGE_INTERNALS__: {} };
  runIn(meta, metadataOdd);
  out.oddMetadata = meta.__BRIDGE_INTERNALS__.metadata;

  // alert and confirm: the command and its arguments, and confirm's answer.
  const calls = [];
  let answer = 'Ok';
  const dialogs = { __BRIDGE_INTERNALS__: { invoke: (cmd, args) => {
    calls.push([cmd, args]);
    return Promise.resolve(answer);
  } } };
  runIn(dialogs, dialogScript);
  out.alertReturns = dialogs.alert(42) === undefined;
  out.confirmOk = await dialogs.confirm({ toString: () => 'sure?' });
  answer = 'Cancel';
  out.confirmCancel = await dialogs.confirm('sure?');
  out.dialogCalls = calls;

  // The opener sends the link's serialized URL.
  let listener = null;
  const openerCalls = [];
  const opener = {
    __BRIDGE_INTERNALS__: { invoke: (cmd, args) => { openerCalls.push([cmd, args]); return Promise.resolve(); } },
    addEventListener: (type, fn) => { if (type === 'click') listener = fn; },
  };
  runIn(opener, openerScript);
  const a = document.createElement('a');
  a.setAttribute('href', 'HTTP://127.0.0.1:1/a b?q=1#f');
  a.setAttribute('target', '_blank');
  const click = { defaultPrevented: false, button: 0, metaKey: false, altKey: false,
    ctrlKey: false, shiftKey: false, composedPath: () => [a.ownerDocument.createTextNode(''), a],
    preventDefault() { this.prevented = true; } };
  listener(click);
  out.openerCalls = openerCalls;
  out.openerPrevented = click.prevented === true;
  return out;
}
)js";

// The overwrite attempts come first, so everything after them also shows that the bridge still
// works. A name is listed as a failure if it was undefined at the start, if strict code could
// assign or delete it without a TypeError, or if its value changed after the silent non-strict
// attempts. The report is awaited before location.href changes, since leaving the page could
// cancel a request still under way. The final catch turns an exception from the async body into a
// `failed` report, which the prelude's error listener would not see.
constexpr std::string_view kFirstPage = R"js(
const names = (object, list) => list.map((name) => [object, name]);
function readOnlyFailures() {
  const failures = [];
  const targets = [
    ...names(window, ['isBridge', '__BRIDGE_INTERNALS__', 'ipc',
                      '__internal_unstable_listeners_function_id__',
                      '__BRIDGE_EVENT_PLUGIN_INTERNALS__']),
    ...names(I, ['postMessage', 'metadata', '__BRIDGE_PATTERN__', 'ipc', 'convertFileSrc',
                 'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'invoke']),
    [I.plugins, 'path'],
    ...names(I.plugins.path, ['sep', 'delimiter']),
  ];
  for (const [object, name] of targets) {
    const before = object[name];
    const threw = { assign: false, remove: false };
    (function () {
      'use strict';
      try { object[name] = 'replaced'; } catch (e) { threw.assign = e instanceof TypeError; }
      try { delete object[name]; } catch (e) { threw.remove = e instanceof TypeError; }
    })();
    object[name] = 'replaced';  // this script is not strict: both fail silently
    delete object[name];
    if (before === undefined || !threw.assign || !threw.remove || object[name] !== before) {
      failures.push(name);
    }
  }
  return failures;
}

function frameGlobals(w) {
  return ['isBridge', '__BRIDGE_INTERNALS__', 'ipc', '__internal_unstable_listeners_function_id__',
          '__BRIDGE_EVENT_PLUGIN_INTERNALS__'].filter((name) => name in w);
}

(async () => {
  const out = {};
  out.readOnlyFailures = readOnlyFailures();
  out.patternFrozen = Object.isFrozen(I.__BRIDGE_PATTERN__);
  out.pattern = I.__BRIDGE_PATTERN__.pattern;
  out.echoAfter = await settle(I.invoke('plugin:e2e|echo', { alive: true }));
  // A payload the encoder refuses rejects the invocation and leaves no callback behind.
  const registered = I.callbacks.size;
  const unencodable = await settle(I.invoke('plugin:e2e|echo', { n: 1n }));
  out.unencodable = { rejected: 'err' in unencodable, callbacksLeft: I.callbacks.size - registered };
  // An event handler that throws does not keep the event from the next listener.
  const delivered = [];
  const throwing = I.transformCallback(() => { throw new Error('handler failed'); });
  const recording = I.transformCallback((e) => delivered.push(e.id));
  window.__internal_unstable_listeners_object_id__ = {
    ev: { 1: { handlerId: throwing }, 2: { handlerId: recording } },
  };
  // The handler's error is re-thrown on its own; keep it from the page's failure report.
  let rethrown = false;
  window.addEventListener('error', (e) => {
    rethrown = true;
    e.stopImmediatePropagation();
    e.preventDefault();
  }, { capture: true, once: true });
  window.__internal_unstable_listeners_function_id__({ event: 'ev', payload: null }, [1, 2]);
  await new Promise((resolve) => setTimeout(resolve, 0));
  out.deliveredAfterThrow = { delivered, rethrown };
  out.metadata = I.metadata;
  out.path = { sep: I.plugins.path.sep, delimiter: I.plugins.path.delimiter };
  out.convert = [I.convertFileSrc('/home/a b/c#d.png'), I.convertFileSrc('x|y', 'ipc')];
  out.alertReplaced = !String(window.alert).includes('[native code]');
  out.confirmReplaced = !String(window.confirm).includes('[native code]');

  const toIpc = { __BRIDGE_TO_IPC_KEY__() { return { converted: true }; } };
  out.encoded = await settle(I.invoke('plugin:e2e|echo', {
    map: new Map([['a', 1], ['b', new Map([['c', 2]])]]),
    bytes: new Uint8Array([0, 255]),
    buffer: new Uint8Array([1, 2, 3]).buffer,
    custom: toIpc,
    list: [toIpc, new Uint8Array([9])],
  }));
  out.rawBuffer = await settle(I.invoke('plugin:e2e|echo', new Uint8Array([4, 5]).buffer));
  out.rawView = await settle(I.invoke('plugin:e2e|echo', new Uint16Array([258])));
  out.toIpcWhole = await settle(I.invoke('plugin:e2e|echo', toIpc));

  const srcdoc = document.createElement('iframe');
  srcdoc.srcdoc = '<p>inner</p>';
  const loaded = new Promise((r) => srcdoc.addEventListener('load', r));
  document.body.appendChild(srcdoc);
  await loaded;
  out.srcdocGlobals = frameGlobals(srcdoc.contentWindow);
  out.srcdocAlertNative = String(srcdoc.contentWindow.alert).includes('[native code]');
  // The frame's report must be sent before this page navigates away.
  const frameReported = new Promise((resolve) => {
    window.addEventListener('message', (e) => e.data === 'frame-reported' && resolve());
  });
  const framed = document.createElement('iframe');
  framed.src = '/frame';
  document.body.appendChild(framed);
  await frameReported;

  out.sandbox = await sandboxChecks();
  await report(out);
  location.href = '/input';
})().catch((e) => report({ failed: String(e), stack: e.stack }));
)js";

// Served without page(), because the prelude reads the bridge object that must be absent here. The
// message to the parent is sent from `finally`: the first page awaits it, and would stay there for
// good if a failed fetch kept it back. The five names repeat the list in frameGlobals, so a new
// global has to be added to both.
constexpr std::string_view kFramePage = R"html(<!doctype html><script>
  const names = ['isBridge', '__BRIDGE_INTERNALS__', 'ipc',
                 '__internal_unstable_listeners_function_id__', '__BRIDGE_EVENT_PLUGIN_INTERNALS__'];
  fetch('/frame-report', { method: 'POST', body: JSON.stringify({
    globals: names.filter((name) => name in window),
    alertNative: String(window.alert).includes('[native code]'),
  }) }).finally(() => parent.postMessage('frame-reported', '*'));
</script>)html";

// The second page: drag regions and links.
constexpr std::string_view kDragBody = R"html(
<div id="deep" data-bridge-drag-region="deep">
  <span id="deepSpan">t</span><button id="deepButton">b</button>
  <div id="deepFalse" data-bridge-drag-region="false"><span id="cut">x</span></div>
  <div id="odd" data-bridge-drag-region="sometimes"><span id="oddChild">o</span></div>
  <div id="tabbable" tabindex="0"></div><div id="untabbable" tabindex="-1"></div>
  <div id="roleButton" role="button"></div><div id="roleNone" role="presentation"></div>
  <div id="editable" contenteditable></div><div id="notEditable" contenteditable="false"></div>
  <a id="link" href="#top">l</a><input id="input"><label id="label">x</label>
  <select id="select"></select><textarea id="textarea"></textarea>
  <details><summary id="summary">s</summary></details>
  <svg id="svg" width="5" height="5"><rect id="rect" width="5" height="5"></rect></svg>
</div>
<div id="self" data-bridge-drag-region><span id="selfChild">c</span></div>
<div id="selfTrue" data-bridge-drag-region="true"><span id="selfTrueChild">c</span></div>
<button id="buttonSelf" data-bridge-drag-region>b</button>
<div id="other" data-bridge-drag-region="other"><span id="otherChild">o</span></div>
<div id="plain"><span id="plainChild">p</span></div>
<div id="shadowDeep" data-bridge-drag-region="deep"></div>
<div id="shadowSelf" data-bridge-drag-region></div>
<a id="blank" href="{FRONT}away" target="_blank"><span id="blankSpan">s</span></a>
<a id="plainLink" href="{FRONT}away">p</a>
<a id="mail" href="mailto:someone@example.invalid" target="_blank">m</a>
<a id="tel" href="tel:+1555" target="_blank">t</a>
<a id="ftp" href="ftp://127.0.0.1/x" target="_blank">f</a>
<a id="noHref" target="_blank">n</a>
<a id="prevented" href="{FRONT}away" target="_blank">d</a>
)html";

// The row number ties page and test together: row 3 of `drags` sets the fragment #drag-3 before
// its press, and the test searches standard error for that fragment. replaceState changes the URL
// without loading anything. `composed` lets an event started inside a shadow root reach listeners
// outside it, and `element` finds such a target by dropping "Inner" from the id to get the host.
// `taken` and `reachedWindow` are reset for each row, so one case cannot pass its result on to the
// next.
constexpr std::string_view kInputPage = R"js(
// Each row: the element pressed, `detail`, `button`, and what the press must invoke: '' (nothing),
// 'start' (start_dragging) or 'toggle' (internal_toggle_maximize).
const drags = [
  ['deep', 1, 0, 'start'], ['deepSpan', 1, 0, 'start'], ['deepSpan', 2, 0, 'toggle'],
  ['deepSpan', 3, 0, ''], ['deepSpan', 0, 0, ''], ['deepSpan', 1, 1, ''], ['deepSpan', 2, 2, ''],
  ['deepButton', 1, 0, ''], ['deepFalse', 1, 0, ''], ['cut', 1, 0, ''],
  ['odd', 1, 0, 'start'], ['oddChild', 2, 0, 'toggle'],
  ['tabbable', 1, 0, ''], ['untabbable', 1, 0, 'start'], ['roleButton', 1, 0, ''],
  ['roleNone', 1, 0, 'start'], ['editable', 1, 0, ''], ['notEditable', 1, 0, 'start'],
  ['link', 1, 0, ''], ['input', 1, 0, ''], ['label', 1, 0, ''], ['select', 1, 0, ''],
  ['textarea', 1, 0, ''], ['summary', 1, 0, ''], ['svg', 1, 0, 'start'], ['rect', 2, 0, 'toggle'],
  ['self', 1, 0, 'start'], ['self', 2, 0, 'toggle'], ['selfChild', 1, 0, ''],
  ['selfTrue', 1, 0, 'start'], ['selfTrueChild', 1, 0, ''], ['buttonSelf', 1, 0, 'start'],
  ['other', 1, 0, ''], ['otherChild', 1, 0, ''], ['plain', 1, 0, ''], ['plainChild', 2, 0, ''],
  ['shadowDeepInner', 1, 0, 'start'], ['shadowSelfInner', 1, 0, ''], ['shadowSelf', 1, 0, 'start'],
];

// Each row: the link, the click's init, whether it goes to the opener, and whether the document
// has a <base target="_blank">.
const links = [
  ['blank', {}, true], ['blankSpan', {}, true], ['plainLink', {}, false],
  ['plainLink', { ctrlKey: true }, true], ['plainLink', { shiftKey: true }, true],
  ['blank', { button: 1 }, false], ['blank', { altKey: true }, false],
  ['blank', { metaKey: true }, false], ['mail', {}, true], ['tel', {}, true], ['ftp', {}, false],
  ['noHref', {}, false], ['prevented', {}, false], ['plainLink', {}, true, 'base'],
];

const element = (id) =>
  document.getElementById(id) ||
  document.getElementById(id.replace('Inner', '')).shadowRoot.getElementById(id);

(async () => {
  for (const id of ['shadowDeep', 'shadowSelf']) {
    document.getElementById(id).attachShadow({ mode: 'open' }).innerHTML =
      `<span id="${id}Inner">inner</span>`;
  }
  document.getElementById('prevented').addEventListener('click', (e) => e.preventDefault());
  // Runs after the opener's listener: keeps every click from navigating and notes whether the
  // opener took it.
  let taken = null;
  window.addEventListener('click', (e) => { taken = e.defaultPrevented; e.preventDefault(); });
  let reachedWindow = false;
  window.addEventListener('mousedown', () => { reachedWindow = true; });

  const out = {};
  // The first request fails over the blocked scheme; from then on the message channel is used.
  out.warmUp = await settle(I.invoke('plugin:e2e|note'));

  out.drags = [];
  drags.forEach(([id, detail, button, expected], i) => {
    history.replaceState(null, '', '#drag-' + i);
    reachedWindow = false;
    const event = new MouseEvent('mousedown',
      { bubbles: true, cancelable: true, composed: true, detail, button });
    const prevented = !element(id).dispatchEvent(event);
    out.drags.push({ id, detail, button, expected, prevented, reachedWindow });
  });

  out.links = [];
  for (const [i, [id, init, expected, base]] of links.entries()) {
    history.replaceState(null, '', '#link-' + i);
    let baseElement = null;
    if (base) {
      baseElement = document.createElement('base');
      baseElement.setAttribute('target', '_blank');
      document.head.appendChild(baseElement);
    }
    taken = null;
    element(id).dispatchEvent(new MouseEvent('click',
      { bubbles: true, cancelable: true, composed: true, ...init }));
    if (baseElement) baseElement.remove();
    out.links.push({ id, init, base: Boolean(base), expected, taken });
  }

  history.replaceState(null, '', '#alert');
  out.alertReturned = alert('hello') === undefined;
  history.replaceState(null, '', '#confirm');
  // Nobody answers the native dialog here: confirm's promise is still waiting a second later.
  out.confirm = await Promise.race([settle(confirm('sure?')),
                                    new Promise((r) => setTimeout(() => r('waiting'), 1000))]);
  history.replaceState(null, '', '#done');
  out.drag = await settle(I.invoke('plugin:window|start_dragging'));
  out.location = location.pathname;
  report(out);
})().catch((e) => report({ failed: String(e), stack: e.stack }));
)js";

// One launcher process goes through both pages, since the first page navigates to the second by
// itself. Both post to /report, so the first page's report is request 0 and the second's is
// request 1. If the first page fails, the second is not reached.
TEST_F(PageScriptsE2E, TheBootstrapListInTheRealEngine) {
  // The three parts and the prelude end up in a single script and share one scope. Declaring the
  // same constant in two of them is a syntax error for the whole script, and then not even the
  // prelude's error listener is installed, so the test would wait out its timeout without a
  // report.
  const std::string first = sandbox_sources() + std::string(kSandbox) + std::string(kFirstPage);
  // Only /input carries the blocking policy, so the first page's requests can use the custom
  // protocol. The policy still allows 'self', which the fetch to /report needs. The report paths
  // have no page and get the 204 answer, enough for the fetch to succeed.
  Site site({{"/", page("", "", first)},
             {"/frame", std::string(kFramePage)},
             {"/input", page(kBlockIpc, kDragBody, kInputPage)}});
  // The address is known once the server exists, and it has to be set before the launch because
  // the placeholders are filled in at the moment a page is requested. It is also used as a prefix:
  // "input" is appended to it below, and "away" in the links.
  site.front = site.server().url("/");
  // Declared after `site`, so it is destroyed first and the server outlives the launcher, also
  // when an ASSERT returns early.
  auto shell = launch(site.front);

  const json out = wait_report(site.server(), *shell);
  // Comes before the keys are read, because a failure report holds just the message and a few
  // details, and [] on a const json needs the key to be present.
  ASSERT_FALSE(out.contains("failed")) << out;
  // An empty list means that each name existed, refused both changes in strict code and kept its
  // value.
  EXPECT_EQ(out["readOnlyFailures"], json::array());
  EXPECT_EQ(out["patternFrozen"], true);
  EXPECT_EQ(out["pattern"], "brownfield");
  // Sent after the attempts to replace `invoke`, `runCallback` and `callbacks`, so a correct echo
  // shows that the real ones are still in use.
  EXPECT_EQ(out["echoAfter"], json::parse(R"({"ok":{"alive":true}})"));
  // The payload 1n is a BigInt, which JSON.stringify refuses with a TypeError. The second value is
  // the number of callbacks after the call minus the number before it, so 0 means the pair
  // registered for the answer was removed again.
  EXPECT_EQ(out["unencodable"], json::parse(R"({"rejected":true,"callbacksLeft":0})"));
  // Listener 1 throws and listener 2 records the event's id, hence [2]. `rethrown` shows that the
  // error still surfaced as a window error event. The page stops that event itself, because the
  // prelude would otherwise post it as `failed`, and that post would be taken for this page's
  // report.
  EXPECT_EQ(out["deliveredAfterThrow"], json::parse(R"({"delivered":[2],"rethrown":true})"));
  EXPECT_EQ(out["metadata"],
            json::parse(R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
  EXPECT_EQ(out["path"], json::parse(R"({"sep":"/","delimiter":":"})"));
  // The whole path is encoded as one component: each slash becomes %2F, the space %20 and the hash
  // sign %23, so a "#" in a file name does not start a fragment. The second argument takes the
  // place of "asset" as the scheme.
  EXPECT_EQ(
      out["convert"],
      json::parse(R"(["asset://localhost/%2Fhome%2Fa%20b%2Fc%23d.png","ipc://localhost/x%7Cy"])"));
  // The source text of a built-in function contains "[native code]", so its absence means the page
  // sees a scripted replacement. The frames are tested the other way round.
  EXPECT_EQ(out["alertReplaced"], true);
  EXPECT_EQ(out["confirmReplaced"], true);

  // Inside a larger payload, binary values become arrays of numbers, a Map becomes an object at
  // each depth, and an object with the conversion method is replaced by what that method returns,
  // also within a list.
  EXPECT_EQ(out["encoded"], json::parse(R"({"ok":{"map":{"a":1,"b":{"c":2}},"bytes":[0,255],
      "buffer":[1,2,3],"custom":{"converted":true},"list":[{"converted":true},[9]]}})"));
  // A buffer that is the whole payload travels as raw bytes instead, and the answer arrives as an
  // ArrayBuffer; that is why `bytes` appears here and a plain array above.
  EXPECT_EQ(out["rawBuffer"], json::parse(R"({"ok":{"bytes":[4,5]}})"));
  // Raw bytes in memory order: 258 as a little-endian 16-bit number.
  EXPECT_EQ(out["rawView"], json::parse(R"({"ok":{"bytes":[2,1]}})"));
  EXPECT_EQ(out["toIpcWhole"], json::parse(R"({"ok":{"converted":true}})"));

  // The first page reads this frame's globals itself, which it can do because a srcdoc frame
  // shares its origin. The /frame document reports its own.
  EXPECT_EQ(out["srcdocGlobals"], json::array());
  EXPECT_EQ(out["srcdocAlertNative"], true);
  // The frame tells its parent to continue once this fetch has ended, and the parent reports after
  // that, so the request should already be here and the 30 seconds are just a limit.
  const auto frame = site.server().wait_for_path("/frame-report", 30s);
  ASSERT_TRUE(frame) << shell->stderr_text();
  EXPECT_EQ(json::parse(frame->body), json::parse(R"({"globals":[],"alertNative":true})"));

  const json& sandbox = out["sandbox"];
  EXPECT_EQ(sandbox["sentBeforeIpc"], 0);
  EXPECT_EQ(sandbox["results"], json::parse(R"(["first done","second done"])"));
  EXPECT_EQ(sandbox["third"], "third done");
  // The two calls made before `ipc` existed keep their order, and the third goes out after them. A
  // call without arguments is sent with an empty object as payload.
  EXPECT_EQ(sandbox["sent"], json::parse(R"([{"cmd":"first","payload":{"n":1}},
      {"cmd":"second","payload":{}},{"cmd":"third","payload":{}}])"));
  // `ipc` is looked for every 50 ms, so the queue goes out within one period of its arrival.
  // The period is what is checked: the measured delay (reported on failure) depends on how busy
  // the machine is.
  EXPECT_EQ(sandbox["periods"], json::parse("[50]")) << sandbox["queuedSentAfter"];
  // In this form the protocol name moves into the host and http becomes the scheme. The colon and
  // the backslash are encoded too: C:\a b.png becomes C%3A%5Ca%20b.png.
  EXPECT_EQ(sandbox["windowsForm"], "http://asset.localhost/C%3A%5Ca%20b.png");
  EXPECT_EQ(sandbox["windowsIpc"], "http://ipc.localhost/plugin%3Awindow%7Cstart_dragging");
  // Compared with the C++ constant itself, so the label has to survive template rendering, the
  // string literal, execution and the JSON report without a change.
  EXPECT_EQ(sandbox["oddMetadata"], json({{"currentWindow", {{"label", kOddLabel}}},
                                          {"currentWebview", {{"label", "view"}}}}));
  EXPECT_EQ(sandbox["alertReturns"], true);
  EXPECT_EQ(sandbox["confirmOk"], true);
  EXPECT_EQ(sandbox["confirmCancel"], false);
  // Messages are converted to strings before sending: the number 42 arrives as "42", and the
  // object as the result of its toString. Just the confirm calls name buttons, and there are two
  // of them because both answers are tried.
  EXPECT_EQ(sandbox["dialogCalls"], json::parse(R"([["plugin:dialog|message",{"message":"42"}],
      ["plugin:dialog|message",{"message":"sure?","buttons":"OkCancel"}],
      ["plugin:dialog|message",{"message":"sure?","buttons":"OkCancel"}]])"));
  EXPECT_EQ(
      sandbox["openerCalls"],
      json::parse(R"([["plugin:opener|open_url",{"url":"http://127.0.0.1:1/a%20b?q=1#f"}]])"));
  EXPECT_EQ(sandbox["openerPrevented"], true);

  // The second page: drag regions, link clicks, alert and confirm, by the message channel.
  const json input = wait_report(site.server(), *shell, "/report", 1);
  ASSERT_FALSE(input.contains("failed")) << input;
  // The nested braces build an object, not an array, because the inner pair begins with a string:
  // the value is {"ok": "noted"}.
  EXPECT_EQ(input["warmUp"], json({{"ok", "noted"}}));
  // Read after the last link case, so it also shows that none of the clicks moved the page
  // elsewhere.
  EXPECT_EQ(input["location"], "/input");
  EXPECT_EQ(input["alertReturned"], true);
  // alert and confirm show native dialogs, which wait for the user (tests/e2e/dialog_e2e_test.cc
  // answers them). A drag asked for after the button was released does nothing and answers null.
  EXPECT_EQ(input["confirm"], "waiting");
  EXPECT_EQ(input["drag"], json({{"ok", nullptr}}));

  // Wait for the last request's line, then read every case's.
  const std::string page_url = site.front + "input";
  // The newline is part of the search text. Without it "#drag-1" would also be found in
  // "#drag-10", and a case that sent nothing could pass for one that did.
  const auto line = [&](std::string_view command, std::string_view fragment) {
    return "authorize " + std::string(command) + " " + page_url + "#" + std::string(fragment) +
           "\n";
  };
  std::string errors;
  // Polls for at most 100 times 100 ms, about ten seconds, and stops at the request made under
  // #done, the last one the page sends. The cases that expect no line depend on this wait: looking
  // earlier, a line that had not been written yet would count as not sent. If the mark does not
  // appear, the latest snapshot is used.
  for (int i = 0; i < 100; ++i) {
    errors = shell->stderr_text();
    if (errors.find(line("plugin:window|start_dragging", "done")) != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  // Searches the snapshot in `errors`, not the live output, so it gives meaningful answers once
  // the loop above has filled it.
  const auto seen = [&](std::string_view command, std::string_view fragment) {
    return errors.find(line(command, fragment)) != std::string::npos;
  };

  // The page's tables say what each case must do; the invokes it sent show what it did.
  ASSERT_GT(input["drags"].size(), 0u);
  // The index must equal the row number in the page's table, which holds because the page adds one
  // result per row, in order.
  for (std::size_t i = 0; i < input["drags"].size(); ++i) {
    const json& drag = input["drags"][i];
    SCOPED_TRACE(drag.dump());
    const auto expected = drag["expected"].get<std::string>();
    const std::string fragment = "drag-" + std::to_string(i);
    // Both commands are checked for each row, so a row marked 'start' also fails if it toggles,
    // and a row with an empty expectation fails on either.
    EXPECT_EQ(seen("plugin:window|start_dragging", fragment), expected == "start");
    EXPECT_EQ(seen("plugin:window|internal_toggle_maximize", fragment), expected == "toggle");
    // A press the window takes is cancelled and goes no further in the page.
    EXPECT_EQ(drag["prevented"], !expected.empty());
    EXPECT_EQ(drag["reachedWindow"], expected.empty());
  }

  ASSERT_GT(input["links"].size(), 0u);
  for (std::size_t i = 0; i < input["links"].size(); ++i) {
    const json& link = input["links"][i];
    SCOPED_TRACE(link.dump());
    const bool expected = link["expected"].get<bool>();
    // A row that expects false needs the line to be missing, so a link wrongly passed to the
    // opener is caught as well as one that was left out.
    EXPECT_EQ(seen("plugin:opener|open_url", "link-" + std::to_string(i)), expected);
    // Cancelled by the opener, or by the page itself before the opener saw it.
    EXPECT_EQ(link["taken"], expected || link["id"] == "prevented");
  }

  // alert and confirm send the same command, so the fragment is what tells their lines apart.
  EXPECT_TRUE(seen("plugin:dialog|message", "alert")) << errors;
  EXPECT_TRUE(seen("plugin:dialog|message", "confirm")) << errors;
  EXPECT_TRUE(alive(*shell));
}

// The same two functions with the compiled command table in place of the permissive test
// authority: the dialog command is refused, which confirm has to pass on to its caller and alert
// has to keep to itself.
TEST_F(PageScriptsE2E, AlertAndConfirmAreRefusedByTheCommandTable) {
  // The unhandledrejection listener is added before the first call so that it misses nothing.
  // Passing `pending` to `settle` gives confirm's promise a handler, so its refusal is not
  // counted. The 200 ms pause leaves time for a rejection from alert to be noticed, because the
  // browser reports it some time after it happens.
  Site site({{"/", page("", "", R"js(
    (async () => {
      const out = { unhandled: 0 };
      window.addEventListener('unhandledrejection', () => out.unhandled++);
      out.alertReturned = alert('hello') === undefined;
      const pending = confirm('sure?');
      out.confirmIsPromise = pending instanceof Promise;
      out.confirm = await settle(pending);
      // A refused alert is not the page's error to handle.
      await new Promise((resolve) => setTimeout(resolve, 200));
      report(out);
    })();)js")}});
  site.front = site.server().url("/");
  auto shell = launch(site.front, /*table=*/true);
  const json out = wait_report(site.server(), *shell);
  ASSERT_FALSE(out.contains("failed")) << out;
  EXPECT_EQ(out["alertReturned"], true);
  EXPECT_EQ(out["confirmIsPromise"], true);
  // `settle` applies String() to the rejection value. An Error object would read "Error: Command
  // ...", so the exact match shows that the reason is passed on as bare text.
  EXPECT_EQ(out["confirm"], json({{"err", "Command plugin:dialog|message not allowed by ACL"}}));
  EXPECT_EQ(out["unhandled"], 0);
  EXPECT_TRUE(alive(*shell));
}

}  // namespace
}  // namespace vellico
