// `window.ipc`, the page's end of the message channel. Runs in the page's own script world at
// document start, top frame only, before any page script.
//
// The host's message handler lives in a hidden script world, out of the page's reach; a relay
// script there forwards each message together with the URL of the document. The hop from here
// to the relay is private: an element that is never inserted into the document, known only to
// this closure and to the relay. Events dispatched on it reach no listener but the relay's, so
// no page script sees the messages (which carry the invoke key). The two scripts find each
// other at document start, while no page script exists yet: whichever runs second completes
// the handshake, so their order does not matter.
(function () {
  const HELLO = 'bridge-relay-hello';
  const READY = 'bridge-relay-ready';
  const ACK = 'bridge-relay-ack';
  const MESSAGE = 'bridge-relay-message';

  const dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
  const listen = Function.prototype.call.bind(EventTarget.prototype.addEventListener);
  const unlisten = Function.prototype.call.bind(EventTarget.prototype.removeEventListener);
  const CustomEventRef = CustomEvent;
  const MouseEventRef = MouseEvent;
  const StringRef = String;

  const port = document.createElement('span');
  const hello = () => {
    dispatch(document, new MouseEventRef(HELLO, { __proto__: null, relatedTarget: port }));
  };
  const onReady = () => hello();
  listen(port, ACK, () => unlisten(document, READY, onReady, true));
  listen(document, READY, onReady, true);
  hello();

  const postMessage = (message) => {
    dispatch(port, new CustomEventRef(MESSAGE, { __proto__: null, detail: StringRef(message) }));
  };
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
