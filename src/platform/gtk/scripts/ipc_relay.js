// The relay of the message channel. Runs in a hidden script world at document start, top frame
// only; page scripts can reach neither this world's objects nor the message handler that is
// registered only here. Each message from the page's `window.ipc` shim goes to the host with
// the URL of this document, read here when the message is posted, so no page can name another
// document as its sender. Frames get neither the shim nor this relay.
(function () {
  const HELLO = 'bridge-relay-hello';
  const READY = 'bridge-relay-ready';
  const ACK = 'bridge-relay-ack';
  const MESSAGE = 'bridge-relay-message';
  const RELAY_DONE = 'bridge-relay-done';
  const RELAY_MARK = 'data-bridge-relay-done';

  let port = null;
  try {
    const onHello = (event) => {
      // The first hello comes from the shim: no page script has run yet.
      if (port !== null || !event.relatedTarget) return;
      port = event.relatedTarget;
      document.removeEventListener(HELLO, onHello, true);
      port.addEventListener(MESSAGE, (message) => {
        // One string, the URL and the text joined by a line feed: a string crosses to the host
        // for less than an object of two. A serialized URL never holds a line feed.
        window.webkit.messageHandlers.bridgeRelay.postMessage(
          window.location.href + '\n' + String(message.detail),
        );
      });
      port.dispatchEvent(new Event(ACK));
    };
    document.addEventListener(HELLO, onHello, true);
    document.dispatchEvent(new Event(READY));
  } finally {
    // This world's document-start scripts have run, whatever happened in them: the shim stops
    // listening for a relay. A shim not met yet has not run yet; the mark tells it so.
    if (port === null && document.documentElement) {
      document.documentElement.setAttribute(RELAY_MARK, '');
    }
    document.dispatchEvent(new Event(RELAY_DONE));
  }
})();
