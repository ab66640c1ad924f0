// The `http` namespace of the global page API: a `fetch` that the host performs, so the page
// can reach servers on this machine and the local network that the web view cannot. Same
// arguments and result as the page's own `fetch`, plus the options maxRedirections,
// connectTimeout, proxy and danger. Added, read-only, only when `__BRIDGE__` exists.
if ('__BRIDGE__' in window) {
  var __BRIDGE_PLUGIN_HTTP__ = (function () {
    'use strict';
    const { invoke } = window.__BRIDGE__.core;
    const ERROR_REQUEST_CANCELLED = 'Request cancelled';
    // Statuses whose response has no body by definition.
    const NULL_BODY_STATUSES = [101, 103, 204, 205, 304];
    const HOST_OPTIONS = ['maxRedirections', 'connectTimeout', 'proxy', 'danger'];

    // The response carries the host's final URL and headers; a clone keeps them.
    function withHostFields(response, url, headerPairs) {
      Object.defineProperty(response, 'url', { value: url });
      Object.defineProperty(response, 'headers', { value: new Headers(headerPairs) });
      const clone = response.clone.bind(response);
      response.clone = () => withHostFields(clone(), url, headerPairs);
      return response;
    }

    async function fetch(input, init) {
      const signal = init?.signal;
      if (signal?.aborted) throw new Error(ERROR_REQUEST_CANCELLED);

      // A copy, so that a caller who reuses its options object keeps the host options.
      const options = { ...init };
      const hostOptions = {};
      for (const name of HOST_OPTIONS) {
        hostOptions[name] = options[name];
        delete options[name];
      }
      // The Request below only gives the method, address, headers and body; the signal is
      // followed here. Handed to it, the signal would keep a listener for every fetch.
      delete options.signal;

      // The caller's headers first, then those the Request adds (the body's content type);
      // a copy again, so the caller's Headers object is left as it was.
      const headers = new Headers(options.headers ?? {});
      const request = new Request(input, options);
      const body = await request.arrayBuffer();
      for (const [name, value] of request.headers) {
        if (!headers.has(name)) headers.set(name, value);
      }
      const headerList = Array.from(headers, ([name, value]) => [name, String(value)]);

      if (signal?.aborted) throw new Error(ERROR_REQUEST_CANCELLED);

      const clientConfig = {
        method: request.method,
        url: request.url,
        headers: headerList,
        ...hostOptions,
      };
      const rid = await invoke('plugin:http|fetch', new Uint8Array(body), {
        headers: { 'client-config': encodeURIComponent(JSON.stringify(clientConfig)) },
      });

      const cancel = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
      if (signal?.aborted) {
        cancel();
        throw new Error(ERROR_REQUEST_CANCELLED);
      }
      // Each listener comes off the signal once there is nothing left for it to cancel: a page
      // that passes one long-lived signal to many fetches would otherwise keep every finished
      // fetch's closures (and its response stream) alive on that signal.
      signal?.addEventListener('abort', cancel, { once: true });
      let head;
      try {
        head = await invoke('plugin:http|fetch_send', { rid });
      } finally {
        signal?.removeEventListener('abort', cancel);
      }
      const { status, statusText, url } = head;

      let bodyClosed = false;
      let onAbort = null;
      const closeBody = () => {
        if (onAbort !== null) signal.removeEventListener('abort', onAbort);
        if (bodyClosed) return Promise.resolve();
        bodyClosed = true;
        return invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => {});
      };
      // Aborted while the head was on its way: the body is not read.
      if (signal?.aborted) {
        await closeBody();
        throw new Error(ERROR_REQUEST_CANCELLED);
      }

      let stream = null;
      if (NULL_BODY_STATUSES.includes(status)) {
        await closeBody();
      } else {
        stream = new ReadableStream({
          start(controller) {
            if (!signal) return;
            onAbort = () => {
              controller.error(ERROR_REQUEST_CANCELLED);
              void closeBody();
            };
            signal.addEventListener('abort', onAbort, { once: true });
          },
          // Each chunk ends with a flag byte: 0 for a piece of the body, 1 (alone) at its end.
          async pull(controller) {
            let chunk;
            try {
              chunk = new Uint8Array(
                await invoke('plugin:http|fetch_read_body', { rid: head.rid }),
              );
            } catch (error) {
              controller.error(error);
              void closeBody();
              return;
            }
            const last = chunk.length - 1;
            if (chunk[last] === 1) {
              // The host has closed the body at its end; only the listener is left to drop.
              bodyClosed = true;
              if (onAbort !== null) signal.removeEventListener('abort', onAbort);
              controller.close();
            } else {
              controller.enqueue(chunk.subarray(0, last));
            }
          },
          cancel() {
            return closeBody();
          },
        });
      }

      return withHostFields(new Response(stream, { status, statusText }), url, head.headers);
    }

    return Object.freeze({ fetch });
  })();
  Object.defineProperty(window.__BRIDGE__, 'http', {
    value: __BRIDGE_PLUGIN_HTTP__,
    enumerable: true,
  });
}
