// `window.ipc`, the page's end of the message channel. Runs in the page's own script world at
// document start, top frame only, before any page script.
//
// The host's message handler lives in a hidden script world, out of the page's reach; a relay
// script there forwards each message together with the URL of the document. The hop from here
// to the relay is private: an element that is never inserted into the document, known only to
// this closure and to the relay. Events dispatched on it reach no listener but the relay's, so
// no page script sees the messages (which carry the invoke key). The two scripts find each
// other at document start, while no page script exists yet: whichever runs second completes
// the handshake, so their order does not matter (the web view runs one world's scripts, then
// the other's, in either order).
//
// A page script must never complete the handshake itself: this script answers one ready
// signal at most (the relay's, which comes before any page script), and stops listening once
// the relay's world has run its document-start scripts, whatever happened in them. If that
// world ran before this script, the relay left a mark on the document element saying so.
(function () {
  const HELLO = 'bridge-relay-hello';
  const READY = 'bridge-relay-ready';
  const ACK = 'bridge-relay-ack';
  const MESSAGE = 'bridge-relay-message';
  const RELAY_DONE = 'bridge-relay-done';
  const RELAY_MARK = 'data-bridge-relay-done';

  const dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const listen = Function.prototype.call.bind(EventTarget.prototype.addEventListener);
  const unlisten = Function.prototype.call.bind(EventTarget.prototype.removeEventListener);
  const CustomEventRef = CustomEvent;
  const MouseEventRef = MouseEvent;
  const StringRef = String;

  const hasAttribute = Function.prototype.call.bind(Element.prototype.hasAttribute);
  const removeAttribute = Function.prototype.call.bind(Element.prototype.removeAttribute);

  const port = document.createElement('span');
  const hello = () => {
    dispatch(document, new MouseEventRef(HELLO, { __proto__: null, relatedTarget: port }));
  };
  // The relay's mark, if it is there: removed, so the page never sees it.
  const takeRelayMark = () => {
    const root = document.documentElement;
    if (!root || !hasAttribute(root, RELAY_MARK)) return false;
    removeAttribute(root, RELAY_MARK);
    return true;
  };
  const stopListening = () => {
    unlisten(document, READY, onReady, true);
    unlisten(document, RELAY_DONE, onRelayDone, true);
  };
  function onReady() {
    stopListening();
    hello();
  }
  function onRelayDone() {
    stopListening();
    takeRelayMark();
  }
  const relayWorldRan = takeRelayMark();
  listen(port, ACK, stopListening);
  if (!relayWorldRan) {
    listen(document, READY, onReady, true);
    listen(document, RELAY_DONE, onRelayDone, true);
  }
  hello();

  const postMessage = (message) => {
    dispatch(port, new CustomEventRef(MESSAGE, { __proto__: null, detail: StringRef(message) }));
  };
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
