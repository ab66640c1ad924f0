// The payload encoder: turns a payload (or a whole message record) into JSON text. Inserted as
// a function expression into the invoke-protocol script.
//
// It may be handed the message record, which holds the invoke key, so it never calls anything a
// page script could have replaced: every helper is taken here, when the bootstrap scripts run,
// and types are told apart by brand checks (built-in getters that throw on a foreign object)
// rather than `instanceof`, which a page could intercept through Symbol.hasInstance.
(() => {
  // Strict, so no function here can be reached through a page function's `caller` (engines
  // that support it hand out sloppy callers only), which would expose the record it encodes.
  'use strict';
  const stringify = JSON.stringify;
  const call = Function.prototype.call;
  const bindCall = (fn) => call.bind(fn);
  const getter = (proto, name) => bindCall(Object.getOwnPropertyDescriptor(proto, name).get);
  const mapSize = getter(Map.prototype, 'size');
  const mapForEach = bindCall(Map.prototype.forEach);
  const bufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayTag = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  const Uint8ArrayRef = Uint8Array;
  const getPrototypeOf = Object.getPrototypeOf;
  const isArray = Array.isArray;
  const ObjectPrototype = Object.prototype;
  const TO_IPC_KEY = '__BRIDGE_TO_IPC_KEY__';

  // True when the built-in `check` accepts `value` (it throws on an object of another type).
  const hasBrand = (check, value) => {
    try {
      check(value);
      return true;
    } catch {
      return false;
    }
  };
  // OPTIMIZATION: a brand check that fails throws, and a thrown error costs the engine far more
  // than the rest of an invocation. Arrays and objects whose prototype is Object.prototype or
  // null (object literals, parsed JSON, the records this script builds) are not Maps or
  // buffers, so only other objects are brand-checked. A Map or buffer whose prototype was
  // replaced by one of those is encoded as the plain object it then claims to be.
  const mayHaveBrand = (value) => {
    if (isArray(value)) return false;
    const proto = getPrototypeOf(value);
    return proto !== ObjectPrototype && proto !== null;
  };
  const bytesOf = (view) => {
    const out = [];
    for (let i = 0; i < view.length; i++) out[i] = view[i];
    return out;
  };

  const replacer = (_key, value) => {
    if (value === null || typeof value !== 'object') return value;
    if (mayHaveBrand(value)) {
      if (hasBrand(mapSize, value)) {
        const entries = { __proto__: null };
        mapForEach(value, (v, k) => {
          entries[k] = v;
        });
        return entries;
      }
      if (typedArrayTag(value) === 'Uint8Array') return bytesOf(value);
      if (hasBrand(bufferByteLength, value)) return bytesOf(new Uint8ArrayRef(value));
    }
    // Only the page's own objects can carry the conversion member; the records this script
    // builds have no prototype and never do.
    if (TO_IPC_KEY in value) return value[TO_IPC_KEY]();
    return value;
  };

  return function processIpcMessage(message) {
    return stringify(message, replacer);
  };
})()
