// `window.ipc`, the page's end of the message channel. Runs at document creation in the top
// frame, before any page script.
//
// It keeps its own reference to the web view's channel, so a page script that replaces
// `window.chrome.webview.postMessage` later changes nothing here. The host reads each message's
// sender from the runtime, never from the message.
(function () {
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  const send = channel.postMessage.bind(channel);
  const StringRef = String;
  const postMessage = (message) => {
    send(StringRef(message));
  };
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage }) });
})();
