// Creates the page-side bridge object. Runs first, before any page script, in the top frame of
// every document. Globals are defined without `writable` or `configurable`, so the page can
// neither replace nor delete them.
(function () {
  Object.defineProperty(window, 'isBridge', { value: true });
  if (!window.__BRIDGE_INTERNALS__) {
    Object.defineProperty(window, '__BRIDGE_INTERNALS__', { value: { plugins: {} } });
  }
})();
