// The invoke protocol: `postMessage` of __BRIDGE_INTERNALS__ sends one bridge request and later
// runs the request's success or error callback with the answer.
//
// Requests go as a POST to the `ipc` scheme first. Once one of them fails (the scheme blocked,
// a content-security-policy refusal, a network error, an unreadable answer) the page uses the
// web view's message channel (`window.ipc.postMessage`) until it is reloaded.
//
// The invoke key lives only in this closure. Everything that touches it was taken when this
// script ran, before any page script: `fetch`, the Headers and Response methods, JSON and the
// encoder's helpers. The objects handed to built-ins have no prototype, so reading their
// members cannot reach a getter a page script put on Object.prototype.
(function () {
  // Strict for the same reason as the encoder: a page function called from here (a getter, a
  // toJSON) must not reach the functions that hold the key through `caller`.
  'use strict';
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;

  const internals = window.__BRIDGE_INTERNALS__;
  const documentId = internals.documentId;
  const call = Function.prototype.call;
  const bindCall = (fn) => call.bind(fn);
  const getter = (proto, name) => bindCall(Object.getOwnPropertyDescriptor(proto, name).get);
  const fetchRef = window.fetch.bind(window);
  const HeadersRef = Headers;
  const headersGet = bindCall(Headers.prototype.get);
  const headersForEach = bindCall(Headers.prototype.forEach);
  const responseHeaders = getter(Response.prototype, 'headers');
  const responseJson = bindCall(Response.prototype.json);
  const responseText = bindCall(Response.prototype.text);
  const responseArrayBuffer = bindCall(Response.prototype.arrayBuffer);
  const promiseThen = bindCall(Promise.prototype.then);
  const stringIndexOf = bindCall(String.prototype.indexOf);
  const stringSlice = bindCall(String.prototype.slice);
  const bufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const getPrototypeOf = Object.getPrototypeOf;
  const ObjectPrototype = Object.prototype;
  const StringRef = String;
  const warn = console.warn.bind(console);

  // Headers this script sets itself (lower case, as copyHeaders gives names); same-named
  // entries of the caller's headers give way.
  const ownHeaders = {
    __proto__: null,
    'content-type': true,
    'bridge-callback': true,
    'bridge-error': true,
    'bridge-invoke-key': true,
    'bridge-document': true,
  };

  let customProtocolIpcFailed = false;

  // Byte buffers go as the raw body. A plain array goes as JSON, like any other value: as a
  // fetch body it would be sent as the decimal text of its elements ("1,2,3"), and the command
  // would get different arguments than over the message channel.
  const isRawPayload = (payload) => {
    if (isView(payload)) return true;
    // OPTIMIZATION: the buffer brand check throws on everything else, which is costly; values
    // that cannot be a buffer (primitives, arrays, objects of Object.prototype or none) skip it.
    if (payload === null || typeof payload !== 'object' || isArray(payload)) return false;
    const proto = getPrototypeOf(payload);
    if (proto === ObjectPrototype || proto === null) return false;
    try {
      bufferByteLength(payload);
      return true;
    } catch {
      return false;
    }
  };

  // The caller's headers (a Headers object, a record or a list of pairs) as an object without
  // a prototype, names in lower case.
  const copyHeaders = (init) => {
    const copy = { __proto__: null };
    if (init !== undefined && init !== null) {
      headersForEach(new HeadersRef(init), (value, name) => {
        copy[name] = value;
      });
    }
    return copy;
  };

  const firstItem = (text) => {
    const comma = stringIndexOf(text, ',');
    return comma < 0 ? text : stringSlice(text, 0, comma);
  };

  const sendByMessageChannel = (message) => {
    const given = message.options;
    const options = { __proto__: null };
    if (given !== undefined && given !== null) {
      for (const name in given) options[name] = given[name];
      if (given.headers !== undefined) options.headers = copyHeaders(given.headers);
    }
    if (options.headers === undefined || options.headers === null) {
      options.headers = { __proto__: null };
    }
    options.headers['bridge-document'] = documentId;
    options.customProtocolIpcBlocked = customProtocolIpcFailed;
    const record = {
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      payload: message.payload,
      options,
      __BRIDGE_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(processIpcMessage(record));
  };

  const sendByCustomProtocol = (message) => {
    const { cmd, callback, error, payload, options } = message;
    let body;
    let contentType;
    if (isRawPayload(payload)) {
      body = payload;
      contentType = 'application/octet-stream';
    } else {
      body = processIpcMessage(payload);
      contentType = 'application/json';
    }

    const headers = { __proto__: null };
    const given = copyHeaders(options === undefined || options === null ? null : options.headers);
    for (const name in given) {
      if (ownHeaders[name] !== true) headers[name] = given[name];
    }
    headers['Content-Type'] = contentType;
    headers['Bridge-Callback'] = StringRef(callback);
    headers['Bridge-Error'] = StringRef(error);
    headers['Bridge-Invoke-Key'] = invokeKey;
    headers['Bridge-Document'] = documentId;

    const init = { __proto__: null, method: 'POST', body, headers };
    const answered = promiseThen(fetchRef(internals.convertFileSrc(cmd, 'ipc'), init), (response) => {
      const responseHeadersList = responseHeaders(response);
      const target = headersGet(responseHeadersList, 'Bridge-Response') === 'ok' ? callback : error;
      const type = headersGet(responseHeadersList, 'Content-Type');
      const kind = type === null ? '' : firstItem(type);
      let reading;
      if (kind === 'application/json') {
        reading = responseJson(response);
      } else if (kind === 'text/plain') {
        reading = responseText(response);
      } else {
        reading = responseArrayBuffer(response);
      }
      return promiseThen(reading, (data) => ({ __proto__: null, target, data }));
    });
    promiseThen(
      answered,
      (answer) => {
        internals.runCallback(answer.target, answer.data);
      },
      (reason) => {
        warn('IPC custom protocol failed, the message channel is used from now on.', reason);
        customProtocolIpcFailed = true;
        sendByMessageChannel(message);
      },
    );
  };

  Object.defineProperty(internals, 'postMessage', {
    value: (message) => {
      // Android reaches the custom protocol only for the channel fetch command.
      const customProtocol =
        !customProtocolIpcFailed && (osName !== 'android' || message.cmd === fetchChannelDataCommand);
      if (customProtocol) {
        sendByCustomProtocol(message);
      } else {
        sendByMessageChannel(message);
      }
    },
  });
})();
