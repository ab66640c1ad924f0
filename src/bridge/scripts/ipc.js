// Core bundle, pattern dispatcher: `ipc` of __BRIDGE_INTERNALS__ sends every message the way
// the pattern says. This application runs in the brownfield pattern, where messages go straight
// to the invoke protocol; the isolation pattern is not supported.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;
  const pattern = internals.__BRIDGE_PATTERN__.pattern;

  const ipc = Object.freeze(function ipc(message) {
    if (pattern === 'brownfield') {
      internals.postMessage(message);
    } else {
      console.error(`the bridge pattern "${pattern}" is not supported; the message was dropped`);
    }
  });
  Object.defineProperty(internals, 'ipc', { value: ipc });
})();
