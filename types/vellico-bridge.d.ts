// Type declarations for `__BRIDGE__`, the API the desktop shell puts into every page it shows.
// A frontend project adds this file to its compilation (`/// <reference path>` or the
// tsconfig `include`/`files` list); plain JavaScript gets the same checks with `// @ts-check`.
// The shell defines the object before any page script runs; outside the shell it is absent,
// so feature-test `window.__BRIDGE__` before use.

declare namespace VellicoBridge {
  /** Arguments of a command: an object keyed by argument name, or raw bytes. */
  type InvokeArgs = Record<string, unknown> | number[] | ArrayBuffer | Uint8Array;

  interface InvokeOptions {
    headers?: HeadersInit;
  }

  namespace core {
    /** Calls a host command (`plugin:<module>|<command>`); rejects with the host's error. */
    function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
    function transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
    function convertFileSrc(filePath: string, protocol?: string): string;
    function isBridge(): boolean;

    /** Messages the host streams to the page, delivered in the order the host sent them. */
    class Channel<T = unknown> {
      constructor(onmessage?: (response: T) => void);
      readonly id: number;
      set onmessage(handler: (response: T) => void);
      get onmessage(): (response: T) => void;
      /** The channel's transport form, `__CHANNEL__:<id>`. */
      __BRIDGE_TO_IPC_KEY__(): string;
      toJSON(): string;
    }

    /** A host object held by id; close it when done. */
    class Resource {
      constructor(rid: number);
      get rid(): number;
      close(): Promise<void>;
    }

    class PluginListener {
      constructor(plugin: string, event: string, channelId: number);
      plugin: string;
      event: string;
      channelId: number;
      unregister(): Promise<void>;
    }

    function addPluginListener<T>(
      plugin: string,
      event: string,
      handler: (payload: T) => void,
    ): Promise<PluginListener>;

    function checkPermissions<T>(plugin: string): Promise<T>;
    function requestPermissions<T>(plugin: string): Promise<T>;

    /** The member the payload encoder calls to turn an object into its transport form. */
    const SERIALIZE_TO_IPC_FN: '__BRIDGE_TO_IPC_KEY__';
  }

  namespace dpi {
    class LogicalSize {
      readonly type: 'Logical';
      width: number;
      height: number;
      constructor(width: number, height: number);
      constructor(object: { Logical: { width: number; height: number } });
      constructor(object: { width: number; height: number });
      toLogical(): LogicalSize;
      toPhysical(scaleFactor: number): PhysicalSize;
      __BRIDGE_TO_IPC_KEY__(): { width: number; height: number };
      toJSON(): { width: number; height: number };
    }

    class PhysicalSize {
      readonly type: 'Physical';
      width: number;
      height: number;
      constructor(width: number, height: number);
      constructor(object: { Physical: { width: number; height: number } });
      constructor(object: { width: number; height: number });
      toLogical(scaleFactor: number): LogicalSize;
      toPhysical(): PhysicalSize;
      __BRIDGE_TO_IPC_KEY__(): { width: number; height: number };
      toJSON(): { width: number; height: number };
    }

    /** Either size; travels as `{Logical: {...}}` or `{Physical: {...}}`. */
    class Size {
      size: LogicalSize | PhysicalSize;
      constructor(size: LogicalSize | PhysicalSize);
      toLogical(scaleFactor: number): LogicalSize;
      toPhysical(scaleFactor: number): PhysicalSize;
      __BRIDGE_TO_IPC_KEY__(): { Logical: { width: number; height: number } } | { Physical: { width: number; height: number } };
      toJSON(): { Logical: { width: number; height: number } } | { Physical: { width: number; height: number } };
    }

    class LogicalPosition {
      readonly type: 'Logical';
      x: number;
      y: number;
      constructor(x: number, y: number);
      constructor(object: { Logical: { x: number; y: number } });
      constructor(object: { x: number; y: number });
      toLogical(): LogicalPosition;
      toPhysical(scaleFactor: number): PhysicalPosition;
      __BRIDGE_TO_IPC_KEY__(): { x: number; y: number };
      toJSON(): { x: number; y: number };
    }

    class PhysicalPosition {
      readonly type: 'Physical';
      x: number;
      y: number;
      constructor(x: number, y: number);
      constructor(object: { Physical: { x: number; y: number } });
      constructor(object: { x: number; y: number });
      toLogical(scaleFactor: number): LogicalPosition;
      toPhysical(): PhysicalPosition;
      __BRIDGE_TO_IPC_KEY__(): { x: number; y: number };
      toJSON(): { x: number; y: number };
    }

    class Position {
      position: LogicalPosition | PhysicalPosition;
      constructor(position: LogicalPosition | PhysicalPosition);
      toLogical(scaleFactor: number): LogicalPosition;
      toPhysical(scaleFactor: number): PhysicalPosition;
      __BRIDGE_TO_IPC_KEY__(): { Logical: { x: number; y: number } } | { Physical: { x: number; y: number } };
      toJSON(): { Logical: { x: number; y: number } } | { Physical: { x: number; y: number } };
    }
  }

  namespace event {
    type EventTarget =
      | { kind: 'Any' }
      | { kind: 'App' }
      | { kind: 'AnyLabel'; label: string }
      | { kind: 'Window'; label: string }
      | { kind: 'Webview'; label: string }
      | { kind: 'WebviewWindow'; label: string };

    interface Event<T> {
      event: string;
      /** The listener's id, as `listen` registered it. */
      id: number;
      payload: T;
    }

    type EventCallback<T> = (event: Event<T>) => void;
    type UnlistenFn = () => Promise<void>;

    interface Options {
      /** A label stands for `{kind: 'AnyLabel', label}`; the default is `{kind: 'Any'}`. */
      target?: string | EventTarget;
    }

    const BridgeEvent: {
      readonly WINDOW_RESIZED: 'bridge://resize';
      readonly WINDOW_MOVED: 'bridge://move';
      readonly WINDOW_CLOSE_REQUESTED: 'bridge://close-requested';
      readonly WINDOW_DESTROYED: 'bridge://destroyed';
      readonly WINDOW_FOCUS: 'bridge://focus';
      readonly WINDOW_BLUR: 'bridge://blur';
      readonly WINDOW_SCALE_FACTOR_CHANGED: 'bridge://scale-change';
      readonly WINDOW_THEME_CHANGED: 'bridge://theme-changed';
      readonly WINDOW_CREATED: 'bridge://window-created';
      readonly WEBVIEW_CREATED: 'bridge://webview-created';
      readonly DRAG_ENTER: 'bridge://drag-enter';
      readonly DRAG_OVER: 'bridge://drag-over';
      readonly DRAG_DROP: 'bridge://drag-drop';
      readonly DRAG_LEAVE: 'bridge://drag-leave';
      readonly CREATED: 'bridge://created';
      readonly ERROR: 'bridge://error';
      readonly SUSPENDED: 'bridge://suspended';
      readonly RESUMED: 'bridge://resumed';
    };

    function listen<T>(event: string, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn>;
    function once<T>(event: string, handler: EventCallback<T>, options?: Options): Promise<UnlistenFn>;
    function emit(event: string, payload?: unknown): Promise<void>;
    function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
  }

  namespace window {
    type Theme = 'light' | 'dark';

    interface Monitor {
      name: string | null;
      size: dpi.PhysicalSize;
      position: dpi.PhysicalPosition;
      workArea: { position: dpi.PhysicalPosition; size: dpi.PhysicalSize };
      scaleFactor: number;
    }

    interface ScaleFactorChanged {
      scaleFactor: number;
      size: dpi.PhysicalSize;
    }

    type DragDropEvent =
      | { type: 'enter'; paths: string[]; position: dpi.PhysicalPosition }
      | { type: 'over'; position: dpi.PhysicalPosition }
      | { type: 'drop'; paths: string[]; position: dpi.PhysicalPosition }
      | { type: 'leave' };

    class CloseRequestedEvent {
      event: string;
      id: number;
      preventDefault(): void;
      isPreventDefault(): boolean;
    }

    /** Events of one object (window or webview), listened to with that object as target. */
    interface Listenable {
      listen<T>(event: string, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      once<T>(event: string, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      emit(event: string, payload?: unknown): Promise<void>;
      emitTo(target: string | event.EventTarget, event: string, payload?: unknown): Promise<void>;
      onDragDropEvent(handler: event.EventCallback<DragDropEvent>): Promise<event.UnlistenFn>;
    }

    class Window implements Listenable {
      constructor(label: string);
      label: string;
      static getCurrent(): Window;
      static getAll(): Promise<Window[]>;

      listen<T>(event: string, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      once<T>(event: string, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      emit(event: string, payload?: unknown): Promise<void>;
      emitTo(target: string | event.EventTarget, event: string, payload?: unknown): Promise<void>;

      scaleFactor(): Promise<number>;
      innerPosition(): Promise<dpi.PhysicalPosition>;
      outerPosition(): Promise<dpi.PhysicalPosition>;
      innerSize(): Promise<dpi.PhysicalSize>;
      outerSize(): Promise<dpi.PhysicalSize>;
      isFullscreen(): Promise<boolean>;
      isMinimized(): Promise<boolean>;
      isMaximized(): Promise<boolean>;
      isFocused(): Promise<boolean>;
      isDecorated(): Promise<boolean>;
      isResizable(): Promise<boolean>;
      isMaximizable(): Promise<boolean>;
      isMinimizable(): Promise<boolean>;
      isClosable(): Promise<boolean>;
      isVisible(): Promise<boolean>;
      isEnabled(): Promise<boolean>;
      isAlwaysOnTop(): Promise<boolean>;
      title(): Promise<string>;
      theme(): Promise<Theme | null>;
      minimize(): Promise<void>;
      toggleMaximize(): Promise<void>;
      startDragging(): Promise<void>;
      close(): Promise<void>;
      destroy(): Promise<void>;

      onResized(handler: event.EventCallback<dpi.PhysicalSize>): Promise<event.UnlistenFn>;
      onMoved(handler: event.EventCallback<dpi.PhysicalPosition>): Promise<event.UnlistenFn>;
      /** The window is destroyed after the handler unless it calls `preventDefault()`. */
      onCloseRequested(
        handler: (event: CloseRequestedEvent) => void | Promise<void>,
      ): Promise<event.UnlistenFn>;
      onFocusChanged(handler: event.EventCallback<boolean>): Promise<event.UnlistenFn>;
      onScaleChanged(handler: event.EventCallback<ScaleFactorChanged>): Promise<event.UnlistenFn>;
      onThemeChanged(handler: event.EventCallback<Theme>): Promise<event.UnlistenFn>;
      onDragDropEvent(handler: event.EventCallback<DragDropEvent>): Promise<event.UnlistenFn>;
    }

    function getCurrentWindow(): Window;
    function getAllWindows(): Promise<Window[]>;
    function currentMonitor(): Promise<Monitor | null>;
    function primaryMonitor(): Promise<Monitor | null>;
    function monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
    function availableMonitors(): Promise<Monitor[]>;
    function cursorPosition(): Promise<dpi.PhysicalPosition>;
  }

  namespace webview {
    class Webview implements window.Listenable {
      constructor(window: window.Window, label: string);
      window: window.Window;
      label: string;
      static getCurrent(): Webview;
      static getAll(): Promise<Webview[]>;
      listen<T>(event: string, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      once<T>(event: string, handler: event.EventCallback<T>): Promise<event.UnlistenFn>;
      emit(event: string, payload?: unknown): Promise<void>;
      emitTo(target: string | event.EventTarget, event: string, payload?: unknown): Promise<void>;
      position(): Promise<dpi.PhysicalPosition>;
      size(): Promise<dpi.PhysicalSize>;
      onDragDropEvent(handler: event.EventCallback<window.DragDropEvent>): Promise<event.UnlistenFn>;
    }

    function getCurrentWebview(): Webview;
    function getAllWebviews(): Promise<Webview[]>;
  }

  namespace webviewWindow {
    /** A window and the webview that fills it, under one label. */
    class WebviewWindow extends window.Window {
      static getCurrent(): WebviewWindow;
      static getAll(): Promise<WebviewWindow[]>;
      position(): Promise<dpi.PhysicalPosition>;
      size(): Promise<dpi.PhysicalSize>;
    }

    function getCurrentWebviewWindow(): WebviewWindow;
    function getAllWebviewWindows(): Promise<WebviewWindow[]>;
  }

  namespace app {
    type BundleType = 'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis';
    function getVersion(): Promise<string>;
    function getName(): Promise<string>;
    function getIdentifier(): Promise<string>;
    function getBridgeVersion(): Promise<string>;
    function getBundleType(): Promise<BundleType | null>;
    function supportsMultipleWindows(): Promise<boolean>;
  }

  namespace path {
    enum BaseDirectory {
      Audio = 1,
      Cache = 2,
      Config = 3,
      Data = 4,
      LocalData = 5,
      Document = 6,
      Download = 7,
      Picture = 8,
      Public = 9,
      Video = 10,
      Resource = 11,
      Temp = 12,
      AppConfig = 13,
      AppData = 14,
      AppLocalData = 15,
      AppCache = 16,
      AppLog = 17,
      Desktop = 18,
      Executable = 19,
      Font = 20,
      Home = 21,
      Runtime = 22,
      Template = 23,
    }
    function sep(): string;
    function delimiter(): string;
    function resolve(...paths: string[]): Promise<string>;
    function normalize(path: string): Promise<string>;
    function join(...paths: string[]): Promise<string>;
    function dirname(path: string): Promise<string>;
    function extname(path: string): Promise<string>;
    /** `ext` includes the dot: `basename('a/b.png', '.png')` is `b`. */
    function basename(path: string, ext?: string): Promise<string>;
    function isAbsolute(path: string): Promise<boolean>;
    function resolveResource(path: string): Promise<string>;
    function audioDir(): Promise<string>;
    function cacheDir(): Promise<string>;
    function configDir(): Promise<string>;
    function dataDir(): Promise<string>;
    function localDataDir(): Promise<string>;
    function documentDir(): Promise<string>;
    function downloadDir(): Promise<string>;
    function pictureDir(): Promise<string>;
    function publicDir(): Promise<string>;
    function videoDir(): Promise<string>;
    function resourceDir(): Promise<string>;
    function tempDir(): Promise<string>;
    function appConfigDir(): Promise<string>;
    function appDataDir(): Promise<string>;
    function appLocalDataDir(): Promise<string>;
    function appCacheDir(): Promise<string>;
    function appLogDir(): Promise<string>;
    function desktopDir(): Promise<string>;
    function executableDir(): Promise<string>;
    function fontDir(): Promise<string>;
    function homeDir(): Promise<string>;
    function runtimeDir(): Promise<string>;
    function templateDir(): Promise<string>;
  }

  namespace image {
    type Bytes = number[] | Uint8Array | ArrayBuffer;

    class Image extends core.Resource {
      static new(rgba: Bytes, width: number, height: number): Promise<Image>;
      /** Refused by this shell: it does not decode image files. */
      static fromBytes(bytes: Bytes): Promise<Image>;
      /** Refused by this shell: it does not decode image files. */
      static fromPath(path: string): Promise<Image>;
      rgba(): Promise<Uint8Array>;
      size(): Promise<{ width: number; height: number }>;
      /** An image argument travels as its resource id. */
      __BRIDGE_TO_IPC_KEY__(): number;
    }

    /** Where an image is taken: an Image, raw RGBA pixels, encoded bytes or a path. */
    type ImageArg = Image | { rgba: Bytes; width: number; height: number } | Bytes | string;
  }

  namespace menu {
    type ItemKind = 'Menu' | 'MenuItem' | 'Predefined' | 'Submenu' | 'Check' | 'Icon';

    interface ItemOptions {
      id?: string;
      text?: string;
      enabled?: boolean;
      accelerator?: string;
      /** Called with the item id when the item is clicked. */
      action?: (id: string) => void;
    }
    interface CheckItemOptions extends ItemOptions {
      checked?: boolean;
    }
    interface IconItemOptions extends ItemOptions {
      icon?: image.ImageArg;
    }
    interface PredefinedItemOptions {
      item: string | Record<string, unknown>;
      text?: string;
    }
    type AnyItem = MenuItem | Submenu | CheckMenuItem | IconMenuItem | PredefinedMenuItem;
    interface SubmenuOptions extends ItemOptions {
      items?: Array<AnyItem | ItemOptions>;
    }
    interface MenuOptions {
      id?: string;
      items?: Array<AnyItem | ItemOptions>;
    }

    class MenuItemBase extends core.Resource {
      get id(): string | undefined;
      get kind(): ItemKind;
    }

    class MenuItem extends MenuItemBase {
      static new(options: ItemOptions): Promise<MenuItem>;
      text(): Promise<string>;
      setText(text: string): Promise<void>;
      isEnabled(): Promise<boolean>;
      setEnabled(enabled: boolean): Promise<void>;
      setAccelerator(accelerator: string | null): Promise<void>;
    }

    class CheckMenuItem extends MenuItem {
      static new(options: CheckItemOptions): Promise<CheckMenuItem>;
      isChecked(): Promise<boolean>;
      setChecked(checked: boolean): Promise<void>;
    }

    class IconMenuItem extends MenuItem {
      static new(options: IconItemOptions): Promise<IconMenuItem>;
      setIcon(icon: image.ImageArg | null): Promise<void>;
    }

    class PredefinedMenuItem extends MenuItemBase {
      static new(options: PredefinedItemOptions): Promise<PredefinedMenuItem>;
      text(): Promise<string>;
      setText(text: string): Promise<void>;
    }

    interface Container {
      append(items: AnyItem | ItemOptions | Array<AnyItem | ItemOptions>): Promise<void>;
      prepend(items: AnyItem | ItemOptions | Array<AnyItem | ItemOptions>): Promise<void>;
      insert(items: AnyItem | ItemOptions | Array<AnyItem | ItemOptions>, position: number): Promise<void>;
      remove(item: AnyItem): Promise<void>;
      removeAt(position: number): Promise<AnyItem | null>;
      items(): Promise<AnyItem[]>;
      get(id: string): Promise<AnyItem | null>;
      popup(
        at?: dpi.LogicalPosition | dpi.PhysicalPosition | dpi.Position | null,
        window?: window.Window | null,
      ): Promise<void>;
    }

    interface Menu extends Container {}
    class Menu extends MenuItemBase {
      static new(options?: MenuOptions): Promise<Menu>;
      static default(): Promise<Menu>;
      setAsAppMenu(): Promise<Menu | null>;
      setAsWindowMenu(window?: window.Window | null): Promise<Menu | null>;
    }

    interface Submenu extends Container {}
    class Submenu extends MenuItemBase {
      static new(options: SubmenuOptions): Promise<Submenu>;
      text(): Promise<string>;
      setText(text: string): Promise<void>;
      isEnabled(): Promise<boolean>;
      setEnabled(enabled: boolean): Promise<void>;
    }
  }

  namespace tray {
    interface TrayIconOptions {
      id?: string;
      icon?: image.ImageArg;
      menu?: menu.Menu;
      tooltip?: string;
      action?: (event: unknown) => void;
    }

    /** No tray runs in this shell: every call rejects. */
    class TrayIcon extends core.Resource {
      id: string;
      static new(options?: TrayIconOptions): Promise<TrayIcon>;
      static getById(id: string): Promise<TrayIcon | null>;
      static removeById(id: string): Promise<void>;
      setIcon(icon: image.ImageArg | null): Promise<void>;
      setTooltip(tooltip: string | null): Promise<void>;
      setVisible(visible: boolean): Promise<void>;
    }
  }

  namespace mocks {
    /** Page tests only: each replaces a member of the internals where the page may. */
    function mockIPC(handler: (cmd: string, args?: InvokeArgs, options?: InvokeOptions) => unknown): void;
    function mockWindows(current: string, ...additional: string[]): void;
    function mockConvertFileSrc(osName: string): void;
    function clearMocks(): void;
  }

  namespace dialog {
    type MessageKind = 'info' | 'warning' | 'error';
    type ButtonSet = 'Ok' | 'OkCancel' | 'YesNo' | 'YesNoCancel';
    type Buttons =
      | ButtonSet
      | { ok: string; cancel: string }
      | { yes: string; no: string; cancel: string }
      | { ok: string };

    interface MessageOptions {
      title?: string;
      kind?: MessageKind;
      buttons?: Buttons;
      okLabel?: string;
    }
    interface ConfirmOptions {
      title?: string;
      kind?: MessageKind;
      okLabel?: string;
      cancelLabel?: string;
    }

    interface Filter {
      name: string;
      /** Without the dot: `png`. */
      extensions: string[];
    }
    interface OpenOptions {
      title?: string;
      filters?: Filter[];
      multiple?: boolean;
      directory?: boolean;
      defaultPath?: string;
      recursive?: boolean;
      canCreateDirectories?: boolean;
      pickerMode?: 'document' | 'media' | 'image' | 'video';
      fileAccessMode?: 'copy' | 'scoped';
    }
    interface SaveOptions {
      title?: string;
      filters?: Filter[];
      defaultPath?: string;
      canCreateDirectories?: boolean;
    }

    /** Resolves to the pressed button: "Ok", "Cancel", "Yes", "No" or a custom caption. */
    function message(message: string, options?: string | MessageOptions): Promise<string>;
    function ask(message: string, options?: string | ConfirmOptions): Promise<boolean>;
    function confirm(message: string, options?: string | ConfirmOptions): Promise<boolean>;
    function open(options?: OpenOptions & { multiple?: false }): Promise<string | null>;
    function open(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
    function save(options?: SaveOptions): Promise<string | null>;
  }

  namespace http {
    interface ProxyConfig {
      url: string;
      basicAuth?: { username: string; password: string };
      /** Hosts that bypass the proxy, comma-separated. */
      noProxy?: string;
    }
    type UrlOrConfig = string | ProxyConfig;
    interface Proxy {
      all?: UrlOrConfig | null;
      http?: UrlOrConfig | null;
      https?: UrlOrConfig | null;
    }
    interface DangerousSettings {
      acceptInvalidCerts?: boolean;
      acceptInvalidHostnames?: boolean;
    }
    interface ClientOptions {
      /** Most redirects to follow; 0 follows none. */
      maxRedirections?: number | null;
      /** Connection time-out in milliseconds. */
      connectTimeout?: number | null;
      proxy?: Proxy | null;
      /** Refused by this shell. */
      danger?: DangerousSettings | null;
    }

    /** The page's `fetch`, made by the host: reaches this machine and the local network. */
    function fetch(input: URL | Request | string, init?: RequestInit & ClientOptions): Promise<Response>;
  }

  namespace opener {
    function openUrl(url: string | URL, openWith?: string): Promise<void>;
    function openPath(path: string, openWith?: string): Promise<void>;
    function revealItemInDir(path: string | string[]): Promise<unknown>;
  }

  namespace updater {
    interface CheckOptions {
      headers?: HeadersInit;
      /** Milliseconds. */
      timeout?: number;
      proxy?: string;
      target?: string;
    }
    interface DownloadOptions {
      headers?: HeadersInit;
      timeout?: number;
    }
    interface InstallOptions {
      restartAfterInstall?: boolean;
    }
    type DownloadEvent =
      | { event: 'Started'; data: { contentLength: number | null } }
      | { event: 'Progress'; data: { chunkLength: number } }
      | { event: 'Finished' };

    interface UpdateMetadata {
      rid: number;
      currentVersion: string;
      version: string;
      date: string | null;
      body: string | null;
      rawJson: Record<string, unknown>;
    }

    class Update extends core.Resource {
      constructor(metadata: UpdateMetadata);
      available: true;
      currentVersion: string;
      version: string;
      date: string | null;
      body: string | null;
      rawJson: Record<string, unknown>;
      download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void>;
      install(options?: InstallOptions): Promise<void>;
      downloadAndInstall(
        onEvent?: (event: DownloadEvent) => void,
        options?: DownloadOptions & InstallOptions,
      ): Promise<void>;
    }

    function check(options?: CheckOptions): Promise<Update | null>;
  }

  /** Every namespace is read-only; the object itself is the one the shell made. */
  interface Api {
    readonly app: typeof app;
    readonly core: typeof core;
    readonly dpi: typeof dpi;
    readonly event: typeof event;
    readonly image: typeof image;
    readonly menu: typeof menu;
    readonly mocks: typeof mocks;
    readonly path: typeof path;
    readonly tray: typeof tray;
    readonly webview: typeof webview;
    readonly webviewWindow: typeof webviewWindow;
    readonly window: typeof window;
    readonly dialog: typeof dialog;
    readonly http: typeof http;
    readonly opener: typeof opener;
    readonly updater: typeof updater;
  }
}

/** Present only in pages the desktop shell shows. */
declare var __BRIDGE__: VellicoBridge.Api | undefined;
declare var isBridge: boolean | undefined;
