// Event module: `unregisterListener` removes a page listener from the registry and drops its
// callback; the unlisten command then removes the host's record of it.
Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const registry = window['__RAW_listeners_object_name__'];
      const listeners = registry && registry[event];
      const listener = listeners && listeners[eventId];
      if (!listener) return;
      delete listeners[eventId];
      window.__BRIDGE_INTERNALS__.unregisterCallback(listener.handlerId);
    },
  }),
});
