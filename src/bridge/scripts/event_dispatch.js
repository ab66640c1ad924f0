// Core bundle, event dispatch: the host delivers an event by calling this function with the
// event and the ids of the listeners it is for. Listeners live in the page registry, one
// object per event name holding one entry per event id; ids the registry does not hold (a
// listener of the document before a reload) are skipped.
Object.defineProperty(window, '__RAW_listeners_function_name__', {
  value: function (eventData, ids) {
    const registry = window['__RAW_listeners_object_name__'];
    const listeners = registry && registry[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (!listener) continue;
      eventData.id = id;
      window.__BRIDGE_INTERNALS__.runCallback(listener.handlerId, eventData);
    }
  },
});
