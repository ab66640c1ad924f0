// The global page API: `__BRIDGE__`, the object the page calls instead of `invoke`. Every
// function wraps one command of the host with fixed argument keys and turns the answer into
// the classes below. Namespaces are read-only; the module scripts that run after this one add
// `dialog`, `http`, `opener` and `updater` the same way.
var __BRIDGE_IIFE__ = (function () {
  'use strict';

  // Looked up at call time, so `mocks` can stand in for the host in page tests.
  const internals = () => window.__BRIDGE_INTERNALS__;
  const SERIALIZE_TO_IPC_FN = '__BRIDGE_TO_IPC_KEY__';
  const CHANNEL_PREFIX = '__CHANNEL__:';

  // ---- core ----

  function invoke(cmd, args = {}, options) {
    return internals().invoke(cmd, args, options);
  }

  function transformCallback(callback, once = false) {
    return internals().transformCallback(callback, once);
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return internals().convertFileSrc(filePath, protocol);
  }

  function isBridge() {
    return !!window.isBridge;
  }

  // The page end of a channel. The host numbers its messages; small ones arrive by script and
  // large ones by an extra fetch, so they can arrive out of order and are put back in order
  // here. The end marker carries the number of messages sent.
  class Channel {
    #onmessage = () => {};
    #nextIndex = 0;
    #early = new Map();
    #endIndex = null;

    constructor(onmessage) {
      if (onmessage) this.#onmessage = onmessage;
      this.id = transformCallback((raw) => this.#receive(raw));
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    #receive(raw) {
      const index = raw.index;
      if ('end' in raw) {
        if (index === this.#nextIndex) this.#finish();
        else this.#endIndex = index;
        return;
      }
      if (index !== this.#nextIndex) {
        this.#early.set(index, raw.message);
        return;
      }
      this.#deliver(raw.message);
      while (this.#early.has(this.#nextIndex)) {
        const message = this.#early.get(this.#nextIndex);
        this.#early.delete(this.#nextIndex);
        this.#deliver(message);
      }
      if (this.#nextIndex === this.#endIndex) this.#finish();
    }

    #deliver(message) {
      this.#nextIndex += 1;
      try {
        this.#onmessage(message);
      } catch (error) {
        // A failing handler must not stop the messages after it.
        queueMicrotask(() => {
          throw error;
        });
      }
    }

    #finish() {
      internals().unregisterCallback(this.id);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return `${CHANNEL_PREFIX}${this.id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  // A host object the page holds by id until it closes it.
  class Resource {
    #rid;

    constructor(rid) {
      this.#rid = rid;
    }

    get rid() {
      return this.#rid;
    }

    async close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    async unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, handler) {
    const channel = new Channel(handler);
    try {
      await invoke(`plugin:${plugin}|register_listener`, { event, handler: channel });
    } catch {
      await invoke(`plugin:${plugin}|registerListener`, { event, handler: channel });
    }
    return new PluginListener(plugin, event, channel.id);
  }

  async function checkPermissions(plugin) {
    return invoke(`plugin:${plugin}|check_permissions`);
  }

  async function requestPermissions(plugin) {
    return invoke(`plugin:${plugin}|request_permissions`);
  }

  // ---- dpi ----

  // A logical or physical pair of numbers (width and height, or x and y). The constructor takes
  // the two numbers, the transport form ({width, height}) or the tagged form ({Logical: {...}});
  // the transport form is the two numbers alone.
  const measure = (type, a, b) =>
    class {
      constructor(...args) {
        this.type = type;
        const form = args.length === 1 ? (args[0][type] ?? args[0]) : null;
        [this[a], this[b]] = form ? [form[a], form[b]] : args;
      }
      [SERIALIZE_TO_IPC_FN]() {
        return { [a]: this[a], [b]: this[b] };
      }
      toJSON() {
        return this[SERIALIZE_TO_IPC_FN]();
      }
    };

  // Logical values are physical ones divided by the scale factor.
  class LogicalSize extends measure('Logical', 'width', 'height') {
    toLogical() {
      return new LogicalSize(this.width, this.height);
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
  }

  class PhysicalSize extends measure('Physical', 'width', 'height') {
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    toPhysical() {
      return new PhysicalSize(this.width, this.height);
    }
  }

  class LogicalPosition extends measure('Logical', 'x', 'y') {
    toLogical() {
      return new LogicalPosition(this.x, this.y);
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
  }

  class PhysicalPosition extends measure('Physical', 'x', 'y') {
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    toPhysical() {
      return new PhysicalPosition(this.x, this.y);
    }
  }

  // Either kind, tagged on the wire: {Logical: {...}} or {Physical: {...}}.
  const tagged = (field) =>
    class {
      constructor(value) {
        this[field] = value;
      }
      toLogical(scaleFactor) {
        return this[field].toLogical(scaleFactor);
      }
      toPhysical(scaleFactor) {
        return this[field].toPhysical(scaleFactor);
      }
      [SERIALIZE_TO_IPC_FN]() {
        return { [this[field].type]: this[field][SERIALIZE_TO_IPC_FN]() };
      }
      toJSON() {
        return this[SERIALIZE_TO_IPC_FN]();
      }
    };

  class Size extends tagged('size') {}
  class Position extends tagged('position') {}

  // ---- event ----

  const BridgeEvent = Object.freeze({
    WINDOW_RESIZED: 'bridge://resize',
    WINDOW_MOVED: 'bridge://move',
    WINDOW_CLOSE_REQUESTED: 'bridge://close-requested',
    WINDOW_DESTROYED: 'bridge://destroyed',
    WINDOW_FOCUS: 'bridge://focus',
    WINDOW_BLUR: 'bridge://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'bridge://scale-change',
    WINDOW_THEME_CHANGED: 'bridge://theme-changed',
    WINDOW_CREATED: 'bridge://window-created',
    WEBVIEW_CREATED: 'bridge://webview-created',
    DRAG_ENTER: 'bridge://drag-enter',
    DRAG_OVER: 'bridge://drag-over',
    DRAG_DROP: 'bridge://drag-drop',
    DRAG_LEAVE: 'bridge://drag-leave',
    CREATED: 'bridge://created',
    ERROR: 'bridge://error',
    SUSPENDED: 'bridge://suspended',
    RESUMED: 'bridge://resumed',
  });

  const labelTarget = (target) =>
    typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target;

  async function unlisten(event, eventId) {
    window.__BRIDGE_EVENT_PLUGIN_INTERNALS__?.unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }

  async function listen(event, handler, options) {
    const given = options?.target;
    const target =
      given !== null && typeof given === 'object'
        ? given
        : typeof given === 'string'
          ? labelTarget(given)
          : { kind: 'Any' };
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target, handler: handlerId });
    } catch (error) {
      internals().unregisterCallback(handlerId);
      throw error;
    }
    return () => unlisten(event, eventId);
  }

  async function once(event, handler, options) {
    return listen(
      event,
      (eventData) => {
        void unlisten(event, eventData.id);
        handler(eventData);
      },
      options,
    );
  }

  async function emit(event, payload) {
    await invoke('plugin:event|emit', { event, payload });
  }

  async function emitTo(target, event, payload) {
    await invoke('plugin:event|emit_to', { target: labelTarget(target), event, payload });
  }

  // Listeners of one object (window, webview) whose events arrive with a fixed target.
  const targetedEvents = (kind, label) => ({
    listen: (event, handler) => listen(event, handler, { target: { kind, label } }),
    once: (event, handler) => once(event, handler, { target: { kind, label } }),
  });

  // Listens to several events with one handler; the unlisten function drops all of them.
  async function listenAll(listenOne, entries) {
    const unlisteners = await Promise.all(entries.map(([event, h]) => listenOne(event, h)));
    return async () => {
      await Promise.all(unlisteners.map((u) => u()));
    };
  }

  // ---- window ----

  const physicalSize = (size) => new PhysicalSize(size.width, size.height);
  const physicalPosition = (position) => new PhysicalPosition(position.x, position.y);
  const monitor = (m) =>
    m === null
      ? null
      : {
          name: m.name,
          scaleFactor: m.scaleFactor,
          position: physicalPosition(m.position),
          size: physicalSize(m.size),
          workArea: {
            position: physicalPosition(m.workArea.position),
            size: physicalSize(m.workArea.size),
          },
        };

  class CloseRequestedEvent {
    #prevented = false;
    constructor(event) {
      this.event = event.event;
      this.id = event.id;
    }
    preventDefault() {
      this.#prevented = true;
    }
    isPreventDefault() {
      return this.#prevented;
    }
  }

  class Window {
    constructor(label) {
      this.label = label;
    }

    static getCurrent() {
      return getCurrentWindow();
    }

    static async getAll() {
      return getAllWindows();
    }

    #command(name, args = {}) {
      return invoke(`plugin:window|${name}`, { label: this.label, ...args });
    }

    listen(event, handler) {
      return targetedEvents('Window', this.label).listen(event, handler);
    }
    once(event, handler) {
      return targetedEvents('Window', this.label).once(event, handler);
    }
    emit(event, payload) {
      return emit(event, payload);
    }
    emitTo(target, event, payload) {
      return emitTo(target, event, payload);
    }

    scaleFactor() {
      return this.#command('scale_factor');
    }
    async innerPosition() {
      return physicalPosition(await this.#command('inner_position'));
    }
    async outerPosition() {
      return physicalPosition(await this.#command('outer_position'));
    }
    async innerSize() {
      return physicalSize(await this.#command('inner_size'));
    }
    async outerSize() {
      return physicalSize(await this.#command('outer_size'));
    }
    isFullscreen() {
      return this.#command('is_fullscreen');
    }
    isMinimized() {
      return this.#command('is_minimized');
    }
    isMaximized() {
      return this.#command('is_maximized');
    }
    isFocused() {
      return this.#command('is_focused');
    }
    isDecorated() {
      return this.#command('is_decorated');
    }
    isResizable() {
      return this.#command('is_resizable');
    }
    isMaximizable() {
      return this.#command('is_maximizable');
    }
    isMinimizable() {
      return this.#command('is_minimizable');
    }
    isClosable() {
      return this.#command('is_closable');
    }
    isVisible() {
      return this.#command('is_visible');
    }
    isEnabled() {
      return this.#command('is_enabled');
    }
    isAlwaysOnTop() {
      return this.#command('is_always_on_top');
    }
    title() {
      return this.#command('title');
    }
    theme() {
      return this.#command('theme');
    }
    async minimize() {
      await this.#command('minimize');
    }
    async toggleMaximize() {
      await this.#command('toggle_maximize');
    }
    async startDragging() {
      await this.#command('start_dragging');
    }
    async close() {
      await this.#command('close');
    }
    async destroy() {
      await this.#command('destroy');
    }

    onResized(handler) {
      return this.listen(BridgeEvent.WINDOW_RESIZED, (e) =>
        handler({ ...e, payload: physicalSize(e.payload) }),
      );
    }
    onMoved(handler) {
      return this.listen(BridgeEvent.WINDOW_MOVED, (e) =>
        handler({ ...e, payload: physicalPosition(e.payload) }),
      );
    }
    // The host keeps the window open while a page listens; it is destroyed here after the
    // handler, unless the handler called preventDefault().
    onCloseRequested(handler) {
      return this.listen(BridgeEvent.WINDOW_CLOSE_REQUESTED, async (e) => {
        const event = new CloseRequestedEvent(e);
        await handler(event);
        if (!event.isPreventDefault()) await this.destroy();
      });
    }
    onFocusChanged(handler) {
      return listenAll(this.listen.bind(this), [
        [BridgeEvent.WINDOW_FOCUS, (e) => handler({ ...e, payload: true })],
        [BridgeEvent.WINDOW_BLUR, (e) => handler({ ...e, payload: false })],
      ]);
    }
    onScaleChanged(handler) {
      return this.listen(BridgeEvent.WINDOW_SCALE_FACTOR_CHANGED, (e) =>
        handler({
          ...e,
          payload: { scaleFactor: e.payload.scaleFactor, size: physicalSize(e.payload.size) },
        }),
      );
    }
    onThemeChanged(handler) {
      return this.listen(BridgeEvent.WINDOW_THEME_CHANGED, handler);
    }
    onDragDropEvent(handler) {
      return onDragDrop(this.listen.bind(this), handler);
    }
  }

  function onDragDrop(listenOne, handler) {
    const drag = (type) => (e) => {
      const payload = { type };
      if (e.payload?.paths !== undefined) payload.paths = e.payload.paths;
      if (e.payload?.position !== undefined) payload.position = physicalPosition(e.payload.position);
      handler({ ...e, payload });
    };
    return listenAll(listenOne, [
      [BridgeEvent.DRAG_ENTER, drag('enter')],
      [BridgeEvent.DRAG_OVER, drag('over')],
      [BridgeEvent.DRAG_DROP, drag('drop')],
      [BridgeEvent.DRAG_LEAVE, drag('leave')],
    ]);
  }

  const metadata = () => internals().metadata;

  function getCurrentWindow() {
    return new Window(metadata().currentWindow.label);
  }

  async function getAllWindows() {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.map((label) => new Window(label));
  }

  async function currentMonitor() {
    return monitor(await invoke('plugin:window|current_monitor'));
  }
  async function primaryMonitor() {
    return monitor(await invoke('plugin:window|primary_monitor'));
  }
  async function monitorFromPoint(x, y) {
    return monitor(await invoke('plugin:window|monitor_from_point', { x, y }));
  }
  async function availableMonitors() {
    return (await invoke('plugin:window|available_monitors')).map(monitor);
  }
  async function cursorPosition() {
    return physicalPosition(await invoke('plugin:window|cursor_position'));
  }

  // ---- webview, webviewWindow ----

  class Webview {
    constructor(window, label) {
      this.window = window;
      this.label = label;
    }

    static getCurrent() {
      return getCurrentWebview();
    }

    static async getAll() {
      return getAllWebviews();
    }

    listen(event, handler) {
      return targetedEvents('Webview', this.label).listen(event, handler);
    }
    once(event, handler) {
      return targetedEvents('Webview', this.label).once(event, handler);
    }
    emit(event, payload) {
      return emit(event, payload);
    }
    emitTo(target, event, payload) {
      return emitTo(target, event, payload);
    }
    async position() {
      return physicalPosition(await invoke('plugin:webview|webview_position', { label: this.label }));
    }
    async size() {
      return physicalSize(await invoke('plugin:webview|webview_size', { label: this.label }));
    }
    onDragDropEvent(handler) {
      return onDragDrop(this.listen.bind(this), handler);
    }
  }

  function getCurrentWebview() {
    const { currentWebview, currentWindow } = metadata();
    return new Webview(new Window(currentWindow.label), currentWebview.label);
  }

  async function getAllWebviews() {
    const entries = await invoke('plugin:webview|get_all_webviews');
    return entries.map((e) => new Webview(new Window(e.windowLabel), e.label));
  }

  // A window and the one webview that fills it, sharing its label.
  class WebviewWindow extends Window {
    static getCurrent() {
      return getCurrentWebviewWindow();
    }

    static async getAll() {
      return getAllWebviewWindows();
    }

    listen(event, handler) {
      return targetedEvents('WebviewWindow', this.label).listen(event, handler);
    }
    once(event, handler) {
      return targetedEvents('WebviewWindow', this.label).once(event, handler);
    }
    async position() {
      return new Webview(this, this.label).position();
    }
    async size() {
      return new Webview(this, this.label).size();
    }
  }

  function getCurrentWebviewWindow() {
    return new WebviewWindow(metadata().currentWebview.label);
  }

  async function getAllWebviewWindows() {
    const entries = await invoke('plugin:webview|get_all_webviews');
    return entries.map((e) => new WebviewWindow(e.label));
  }

  // ---- app ----

  const app = {
    getVersion: () => invoke('plugin:app|version'),
    getName: () => invoke('plugin:app|name'),
    getIdentifier: () => invoke('plugin:app|identifier'),
    getBridgeVersion: () => invoke('plugin:app|bridge_version'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
    supportsMultipleWindows: () => invoke('plugin:app|supports_multiple_windows'),
  };

  // ---- path ----

  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  const pathPlugin = () => internals().plugins.path;
  const path = {
    BaseDirectory,
    sep: () => pathPlugin().sep,
    delimiter: () => pathPlugin().delimiter,
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    normalize: (path) => invoke('plugin:path|normalize', { path }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    dirname: (path) => invoke('plugin:path|dirname', { path }),
    extname: (path) => invoke('plugin:path|extname', { path }),
    basename: (path, ext) => invoke('plugin:path|basename', { path, ext }),
    isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
    resolveResource: (path) =>
      invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path }),
  };
  // audioDir(), cacheDir(), ..., appLogDir(): one per base directory.
  for (const [name, directory] of Object.entries(BaseDirectory)) {
    const fn = `${name[0].toLowerCase()}${name.slice(1)}Dir`;
    path[fn] = () => invoke('plugin:path|resolve_directory', { directory });
  }

  // ---- image ----

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba: rawBytes(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes: rawBytes(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }
    async size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
    // An image argument travels as its resource id.
    [SERIALIZE_TO_IPC_FN]() {
      return this.rid;
    }
  }

  // Byte arguments inside a JSON payload: typed arrays and buffers become arrays of numbers.
  const rawBytes = (bytes) => (Array.isArray(bytes) ? bytes : new Uint8Array(bytes));

  // An icon argument: an Image (its id), {rgba, width, height}, bytes, or a path.
  const imageArg = (image) => {
    if (image === null || image === undefined || image instanceof Image) return image;
    if (typeof image === 'string') return image;
    if ('rgba' in image) return { ...image, rgba: rawBytes(image.rgba) };
    return rawBytes(image);
  };

  // ---- menu ----

  const ITEM_KINDS = ['Menu', 'MenuItem', 'Predefined', 'Submenu', 'Check', 'Icon'];

  // Nested option objects may carry an `action`; the host sends clicks to a channel instead.
  function itemOptions(options) {
    const out = { ...options };
    if (out.icon !== undefined) out.icon = imageArg(out.icon);
    if (typeof out.action === 'function') {
      out.handler = new Channel(out.action);
      delete out.action;
    }
    if (Array.isArray(out.items)) out.items = out.items.map(itemArg);
    return out;
  }

  const itemArg = (item) => (item instanceof MenuItemBase ? [item.rid, item.kind] : itemOptions(item));

  class MenuItemBase extends Resource {
    #id;
    #kind;
    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }
    get id() {
      return this.#id;
    }
    get kind() {
      return this.#kind;
    }
  }

  async function createItem(kind, options = {}) {
    const { action, ...rest } = options;
    const handler = new Channel(action);
    const pair = await invoke('plugin:menu|new', { kind, options: itemOptions(rest), handler });
    return itemFromPair(pair, rest.id);
  }

  // Items of menus and submenus: text and enabled state.
  class TextItem extends MenuItemBase {
    text() {
      return invoke('plugin:menu|text', { rid: this.rid, kind: this.kind });
    }
    async setText(text) {
      await invoke('plugin:menu|set_text', { rid: this.rid, kind: this.kind, text });
    }
    isEnabled() {
      return invoke('plugin:menu|is_enabled', { rid: this.rid, kind: this.kind });
    }
    async setEnabled(enabled) {
      await invoke('plugin:menu|set_enabled', { rid: this.rid, kind: this.kind, enabled });
    }
  }

  class MenuItem extends TextItem {
    static new(options) {
      return createItem('MenuItem', options);
    }
    async setAccelerator(accelerator) {
      await invoke('plugin:menu|set_accelerator', { rid: this.rid, kind: this.kind, accelerator });
    }
  }

  class CheckMenuItem extends MenuItem {
    static new(options) {
      return createItem('Check', options);
    }
    isChecked() {
      return invoke('plugin:menu|is_checked', { rid: this.rid });
    }
    async setChecked(checked) {
      await invoke('plugin:menu|set_checked', { rid: this.rid, checked });
    }
  }

  class IconMenuItem extends MenuItem {
    static new(options) {
      return createItem('Icon', options);
    }
    async setIcon(icon) {
      await invoke('plugin:menu|set_icon', { rid: this.rid, kind: this.kind, icon: imageArg(icon) });
    }
  }

  class PredefinedMenuItem extends MenuItemBase {
    static new(options) {
      return createItem('Predefined', options);
    }
    text() {
      return invoke('plugin:menu|text', { rid: this.rid, kind: this.kind });
    }
    async setText(text) {
      await invoke('plugin:menu|set_text', { rid: this.rid, kind: this.kind, text });
    }
  }

  // A list of items: shared by menus and submenus.
  const container = (Base) =>
    class extends Base {
      async append(items) {
        await this.#change('append', items);
      }
      async prepend(items) {
        await this.#change('prepend', items);
      }
      async insert(items, position) {
        await this.#change('insert', items, { position });
      }
      async remove(item) {
        await invoke('plugin:menu|remove', { rid: this.rid, kind: this.kind, item: [item.rid, item.kind] });
      }
      async removeAt(position) {
        const pair = await invoke('plugin:menu|remove_at', { rid: this.rid, kind: this.kind, position });
        return pair === null ? null : itemFromPair(pair);
      }
      async items() {
        const pairs = await invoke('plugin:menu|items', { rid: this.rid, kind: this.kind });
        return pairs.map((pair) => itemFromPair(pair));
      }
      async get(id) {
        const pair = await invoke('plugin:menu|get', { rid: this.rid, kind: this.kind, id });
        return pair === null ? null : itemFromPair(pair, id);
      }
      async popup(at, window) {
        await invoke('plugin:menu|popup', {
          rid: this.rid,
          kind: this.kind,
          window: window?.label ?? null,
          at: at instanceof Position ? at : at ? new Position(at) : null,
        });
      }
      #change(command, items, extra = {}) {
        const list = (Array.isArray(items) ? items : [items]).map(itemArg);
        return invoke(`plugin:menu|${command}`, { rid: this.rid, kind: this.kind, items: list, ...extra });
      }
    };

  class Menu extends container(MenuItemBase) {
    static new(options) {
      return createItem('Menu', options);
    }
    static async default() {
      return itemFromPair(await invoke('plugin:menu|create_default'));
    }
    async setAsAppMenu() {
      const pair = await invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
      return pair === null ? null : itemFromPair(pair);
    }
    async setAsWindowMenu(window) {
      const pair = await invoke('plugin:menu|set_as_window_menu', {
        rid: this.rid,
        window: window?.label ?? null,
      });
      return pair === null ? null : itemFromPair(pair);
    }
  }

  class Submenu extends container(TextItem) {
    static new(options) {
      return createItem('Submenu', options);
    }
  }

  function classOfKind(kind) {
    return { Menu, MenuItem, Predefined: PredefinedMenuItem, Submenu, Check: CheckMenuItem, Icon: IconMenuItem }[kind];
  }

  // The host answers menus and items as [rid, kind]; their item id is known only where the
  // page gave or asked for it.
  function itemFromPair([rid, kind], id) {
    if (!ITEM_KINDS.includes(kind)) throw new Error(`unknown menu item kind ${kind}`);
    return new (classOfKind(kind))(rid, id, kind);
  }

  // ---- tray ----

  // No tray module runs in this shell: every call is refused by the host.
  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
    }
    static async new(options = {}) {
      const { action, ...rest } = options;
      if (rest.icon !== undefined) rest.icon = imageArg(rest.icon);
      if (rest.menu !== undefined) rest.menu = [rest.menu.rid, rest.menu.kind];
      const handler = new Channel(action);
      const [rid, id] = await invoke('plugin:tray|new', { options: rest, handler });
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static async removeById(id) {
      return invoke('plugin:tray|remove_by_id', { id });
    }
    async setIcon(icon) {
      await invoke('plugin:tray|set_icon', { rid: this.rid, icon: imageArg(icon) });
    }
    async setTooltip(tooltip) {
      await invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip });
    }
    async setVisible(visible) {
      await invoke('plugin:tray|set_visible', { rid: this.rid, visible });
    }
  }

  // ---- mocks ----

  // Page tests replace members of the internals object; read-only members stay as they are.
  // clearMocks puts back exactly what the mocks replaced.
  const replaced = new Map();
  function mockMember(name, value) {
    const target = internals();
    if (!replaced.has(name)) replaced.set(name, Object.getOwnPropertyDescriptor(target, name));
    Reflect.set(target, name, value);
  }

  function mockIPC(handler) {
    mockMember('invoke', async (cmd, args, options) => handler(cmd, args, options));
  }

  function mockWindows(current, ...additional) {
    mockMember('metadata', {
      currentWindow: { label: current },
      currentWebview: { windowLabel: current, label: current },
    });
    if (additional.length > 0) {
      const labels = [current, ...additional];
      const previous = internals().invoke;
      mockIPC((cmd, args, options) =>
        cmd === 'plugin:window|get_all_windows' ? labels : previous(cmd, args, options),
      );
    }
  }

  function mockConvertFileSrc(osName) {
    mockMember('convertFileSrc', (filePath, protocol = 'asset') => {
      const encoded = encodeURIComponent(filePath);
      return osName === 'windows' || osName === 'android'
        ? `http://${protocol}.localhost/${encoded}`
        : `${protocol}://localhost/${encoded}`;
    });
  }

  function clearMocks() {
    const target = internals();
    for (const [name, descriptor] of replaced) {
      if (descriptor === undefined) Reflect.deleteProperty(target, name);
      else Reflect.defineProperty(target, name, descriptor);
    }
    replaced.clear();
  }

  // ---- the namespaces ----

  const namespaces = {
    app,
    core: {
      invoke,
      transformCallback,
      convertFileSrc,
      isBridge,
      Channel,
      Resource,
      PluginListener,
      addPluginListener,
      checkPermissions,
      requestPermissions,
      SERIALIZE_TO_IPC_FN,
    },
    dpi: { LogicalSize, PhysicalSize, Size, LogicalPosition, PhysicalPosition, Position },
    event: { BridgeEvent, listen, once, emit, emitTo },
    image: { Image },
    menu: {
      MenuItemBase,
      Menu,
      MenuItem,
      Submenu,
      CheckMenuItem,
      IconMenuItem,
      PredefinedMenuItem,
    },
    mocks: { mockIPC, mockWindows, mockConvertFileSrc, clearMocks },
    path,
    tray: { TrayIcon },
    webview: { Webview, getCurrentWebview, getAllWebviews },
    webviewWindow: { WebviewWindow, getCurrentWebviewWindow, getAllWebviewWindows },
    window: {
      Window,
      CloseRequestedEvent,
      getCurrentWindow,
      getAllWindows,
      currentMonitor,
      primaryMonitor,
      monitorFromPoint,
      availableMonitors,
      cursorPosition,
    },
  };

  const api = {};
  for (const [name, members] of Object.entries(namespaces)) {
    Object.defineProperty(api, name, { value: Object.freeze(members), enumerable: true });
  }
  return api;
})();
window.__BRIDGE__ = __BRIDGE_IIFE__;
