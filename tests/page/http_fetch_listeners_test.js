// The page's `__BRIDGE__.http.fetch` against a fake host: a finished fetch leaves nothing
// behind, neither a listener on the caller's AbortSignal nor an open resource on the host, and
// aborting still cancels what is in flight.
//
// Usage: node http_fetch_listeners_test.js <scripts dir>
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { getEventListeners, setMaxListeners } = require('events');

const source = fs.readFileSync(path.join(process.argv[2], 'api', 'http.js'), 'utf8');
const BODY = new TextEncoder().encode('hello');

// The host's side of the four commands: resource ids of requests and bodies still open.
function makeHost({ status = 200, failSend = false } = {}) {
  const host = { requests: new Set(), bodies: new Map(), calls: [], nextRid: 1, sendGate: null };
  host.invoke = async (cmd, args) => {
    host.calls.push(cmd);
    switch (cmd) {
      case 'plugin:http|fetch': {
        const rid = host.nextRid++;
        host.requests.add(rid);
        return rid;
      }
      case 'plugin:http|fetch_send': {
        if (host.sendGate) await host.sendGate;
        if (!host.requests.delete(args.rid)) throw new Error('invalid resource');
        if (failSend) throw new Error('connection refused');
        const rid = host.nextRid++;
        host.bodies.set(rid, { sent: false, gate: host.bodyGate });
        return { status, statusText: '', url: 'http://127.0.0.1/x', headers: [], rid };
      }
      case 'plugin:http|fetch_cancel':
        host.requests.delete(args.rid);
        return null;
      case 'plugin:http|fetch_read_body': {
        const body = host.bodies.get(args.rid);
        if (!body) throw new Error('invalid resource');
        if (body.gate) await body.gate;
        if (body.sent) {
          host.bodies.delete(args.rid);
          return new Uint8Array([1]).buffer;
        }
        body.sent = true;
        const chunk = new Uint8Array(BODY.length + 1);
        chunk.set(BODY);
        return chunk.buffer;
      }
      case 'plugin:http|fetch_cancel_body':
        if (!host.bodies.delete(args.rid)) throw new Error('invalid resource');
        return null;
      default:
        throw new Error(`unexpected command ${cmd}`);
    }
  };
  const window = { __BRIDGE__: { core: { invoke: host.invoke } } };
  new Function('window', source)(window);
  host.fetch = window.__BRIDGE__.http.fetch;
  return host;
}

const listeners = (signal) => getEventListeners(signal, 'abort').length;
const deferred = () => {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
};
const settle = () => new Promise((r) => setImmediate(r));

async function finishedFetchesLeaveNothing() {
  // How a page may finish with a response; each one, many times over, on one shared signal.
  const cases = [
    ['body read to the end', {}, async (r) => assert.deepStrictEqual(
      new Uint8Array(await r.arrayBuffer()), BODY)],
    ['body cancelled unread', {}, (r) => r.body.cancel()],
    ['body cancelled after a chunk', {}, async (r) => {
      const reader = r.body.getReader();
      assert.strictEqual((await reader.read()).value.length, BODY.length);
      await reader.cancel();
    }],
    ['status without a body', { status: 204 }, (r) => assert.strictEqual(r.body, null)],
    ['request failed', { failSend: true }, null],
  ];
  for (const [name, options, consume] of cases) {
    const host = makeHost(options);
    const controller = new AbortController();
    // Fifty fetches are in flight at once, each listening until it has its head.
    setMaxListeners(100, controller.signal);
    const results = await Promise.allSettled(Array.from({ length: 50 }, async () => {
      const response = await host.fetch('http://127.0.0.1/x', { signal: controller.signal });
      await consume(response);
    }));
    for (const result of results) {
      if (consume) assert.strictEqual(result.status, 'fulfilled', `${name}: ${result.reason}`);
      else assert.match(String(result.reason), /connection refused/, name);
    }
    await settle();
    assert.strictEqual(listeners(controller.signal), 0, `${name}: listeners left on the signal`);
    assert.strictEqual(host.requests.size, 0, `${name}: requests left open`);
    assert.strictEqual(host.bodies.size, 0, `${name}: bodies left open`);
  }
}

async function abortCancelsTheBodyBeingRead() {
  const host = makeHost();
  const controller = new AbortController();
  const gate = deferred();
  host.bodyGate = gate.promise;
  const response = await host.fetch('http://127.0.0.1/x', { signal: controller.signal });
  assert.strictEqual(listeners(controller.signal), 1, 'the body listens while it is open');
  const reading = response.arrayBuffer();
  controller.abort();
  await assert.rejects(reading, (e) => String(e).includes('Request cancelled'));
  gate.resolve();
  await settle();
  assert.ok(host.calls.includes('plugin:http|fetch_cancel_body'));
  assert.strictEqual(host.bodies.size, 0);
  assert.strictEqual(listeners(controller.signal), 0);
}

async function abortWhileSendingCancelsTheRequest() {
  const host = makeHost();
  const controller = new AbortController();
  const gate = deferred();
  host.sendGate = gate.promise;
  const fetching = host.fetch('http://127.0.0.1/x', { signal: controller.signal });
  await settle();
  controller.abort();
  assert.ok(host.calls.includes('plugin:http|fetch_cancel'));
  // The head may still arrive (the cancel raced it): the fetch fails all the same and the body
  // it announced is closed.
  host.requests.clear();
  host.requests.add(1);
  gate.resolve();
  await assert.rejects(fetching, /Request cancelled/);
  await settle();
  assert.strictEqual(host.bodies.size, 0);
  assert.strictEqual(listeners(controller.signal), 0);
}

(async () => {
  await finishedFetchesLeaveNothing();
  await abortCancelsTheBodyBeingRead();
  await abortWhileSendingCancelsTheRequest();
  console.log('ok');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
