// Creates the page-side bridge object. Runs first, before any page script, in the top frame of
// every document. Globals are defined without `writable` or `configurable`, so the page can
// neither replace nor delete them.
//
// `documentId` names this document, fresh for each one. It travels with every request, and the
// host's scripts for this document (answers, channel messages, events) run only while it is
// still the document of the web view: after a navigation another document, perhaps of another
// origin, never receives them.
(function () {
  Object.defineProperty(window, 'isBridge', { value: true });
  if (!window.__BRIDGE_INTERNALS__) {
    const words = crypto.getRandomValues(new Uint32Array(4));
    let documentId = '';
    for (const word of words) documentId += word.toString(16).padStart(8, '0');
    const internals = { plugins: {} };
    Object.defineProperty(internals, 'documentId', { value: documentId, enumerable: true });
    Object.defineProperty(window, '__BRIDGE_INTERNALS__', { value: internals });
  }
})();
