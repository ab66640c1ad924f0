// Core bundle, pattern definition: the pattern the page talks to the host in, deep-frozen.
function __bridgeDeepFreeze(object) {
  for (const name of Reflect.ownKeys(object)) {
    const value = object[name];
    if (value !== null && typeof value === 'object') __bridgeDeepFreeze(value);
  }
  return Object.freeze(object);
}

Object.defineProperty(window.__BRIDGE_INTERNALS__, '__BRIDGE_PATTERN__', {
  value: __bridgeDeepFreeze(__TEMPLATE_pattern__),
});
