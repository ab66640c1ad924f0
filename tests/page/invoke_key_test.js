// The invoke key must stay in the invoke-protocol closure even on engines that expose a sloppy
// function's `caller` (V8 does; the Windows web view runs it). A payload whose toJSON asks for
// its caller must not reach the function that encodes the message record, which holds the key.
//
// Usage: node invoke_key_test.js <scripts dir>
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const dir = process.argv[2];
const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');
const KEY = 'K3yK3yK3yK3yK3yK3yK3';

const protocol = read('invoke_protocol.js')
  .split('__RAW_process_ipc_message_fn__').join(read('ipc_message_encoder.js'))
  .split('__TEMPLATE_os_name__').join('"linux"')
  .split('__TEMPLATE_fetch_channel_data_command__').join('"plugin:__BRIDGE_CHANNEL__|fetch"')
  .split('__TEMPLATE_invoke_key__').join(JSON.stringify(KEY));

const sent = [];
const context = vm.createContext({
  console: { ...console, warn: () => {} },
  Headers,
  Response,
  JSON,
  crypto,
  // The custom protocol is blocked, as a page can arrange with a content security policy.
  fetch: () => Promise.reject(new TypeError('blocked')),
  ipc: { postMessage: (text) => sent.push(text) },
});
context.window = context;
vm.runInContext(read('internals.js'), context);
// The core bundle's addressing, which the custom protocol uses to form the request URL.
context.__BRIDGE_INTERNALS__.convertFileSrc = (p, scheme) => `${scheme}://localhost/${p}`;
vm.runInContext(protocol, context);

// The page's own sloppy-mode script: a payload that looks up the chain of callers.
vm.runInContext(
  `
  var leaked = [];
  function probe() {
    // A bounded walk: a chain through recursive frames can repeat itself, and reading past a
    // strict frame throws.
    let f = probe;
    for (let depth = 0; depth < 16; depth++) {
      try {
        f = f.caller;
      } catch (e) {
        break;
      }
      if (!f) break;
      try {
        for (const a of f.arguments) {
          if (a && typeof a === 'object') leaked.push(JSON.stringify(Object.assign({}, a)));
        }
      } catch (e) {}
    }
    return 'x';
  }
  var payload = { toJSON: probe };
  `,
  context,
);

const post = (callback) =>
  context.__BRIDGE_INTERNALS__.postMessage({
    cmd: 'plugin:e2e|echo',
    callback,
    error: callback + 1,
    payload: context.payload,
    options: undefined,
  });

(async () => {
  // The custom protocol fails, so the message is sent again over the message channel, which
  // the page uses from then on: each record, holding the key, goes through the encoder.
  post(1);
  await new Promise((resolve) => setTimeout(resolve, 50));
  post(3);
  const failures = [];
  if (sent.length !== 2) failures.push(`expected two message-channel records, got ${sent.length}`);
  if (!sent.every((text) => text.includes(KEY))) failures.push('a record sent lacks the key');
  const leak = context.leaked.find((text) => text.includes(KEY));
  if (leak) failures.push(`a page function read the key through caller: ${leak}`);
  if (failures.length > 0) {
    console.error(failures.join('\n'));
    process.exit(1);
  }
  console.log('the key stayed in the closure');
})();
