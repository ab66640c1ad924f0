// Core bundle, core functions: the callback registry, invoke, and the address of a file or
// command on a host-served scheme.
(function () {
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  const internals = window.__BRIDGE_INTERNALS__;
  const callbacks = new Map();

  const define = (name, value) => Object.defineProperty(internals, name, { value });
  const randomId = () => window.crypto.getRandomValues(new Uint32Array(1))[0];

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  function transformCallback(callback, once = false) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(
      id,
      once
        ? (data) => {
            callbacks.delete(id);
            return callback && callback(data);
          }
        : callback,
    );
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `no callback is registered under the id ${id}; the page may have been reloaded while ` +
          'the host was still working on the request',
      );
    }
  }

  // The host's answers for one document, [document id, callback id, data, callback id, data,
  // ...]: run only while this is still that document, dropped in any other. One array argument,
  // so the host's script is a single call with one JSON value, which the engine runs without
  // compiling a script. A callback that throws has its error re-thrown in a microtask, so it
  // reaches the page's error handlers without stopping the answers after it.
  function runCallbacksInDocument(answers) {
    if (answers[0] !== internals.documentId) return;
    for (let i = 1; i < answers.length; i += 2) {
      try {
        runCallback(answers[i], answers[i + 1]);
      } catch (e) {
        queueMicrotask(() => {
          throw e;
        });
      }
    }
  }

  // Invocations made before `ipc` exists wait here, in order.
  const queued = [];
  let waitTimer = null;
  const ipcInterval = 50;

  // A message that cannot be sent (a payload the encoder refuses, a bad header value) rejects
  // its invocation, which also drops both of its callbacks.
  function send(message) {
    try {
      internals.ipc(message);
    } catch (reason) {
      const fail = callbacks.get(message.error);
      if (fail) fail(reason);
    }
  }

  function sendQueued() {
    if (typeof internals.ipc !== 'function') return;
    clearInterval(waitTimer);
    waitTimer = null;
    while (queued.length > 0) send(queued.shift());
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        callbacks.delete(error);
      }, true);
      const error = transformCallback((reason) => {
        reject(reason);
        callbacks.delete(callback);
      }, true);
      const message = { cmd, callback, error, payload, options };
      if (typeof internals.ipc === 'function' && queued.length === 0) {
        send(message);
      } else {
        queued.push(message);
        if (waitTimer === null) waitTimer = setInterval(sendQueued, ipcInterval);
      }
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('runCallbacksInDocument', runCallbacksInDocument);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
