// @ts-check
/// <reference path="../types/vellico-bridge.d.ts" />
// The demo's panels: each shows what the host reports through the page API, and keeps it
// current from the host's events. Every value sits in an element with a `data-key`; after each
// change the page posts all of them to the demo server (/__demo_report), which is how the
// end-to-end test reads what the page shows.
'use strict';

(async () => {
  const api = window.__BRIDGE__;
  const status = /** @type {HTMLElement} */ (document.getElementById('status'));

  /** @param {string} key @param {string} text */
  function show(key, text) {
    const element = document.querySelector(`[data-key="${key}"]`);
    if (element !== null) element.textContent = text;
    scheduleReport();
  }

  // --- Reporting: the values as the page shows them, and where its buttons are. ---
  let reportTimer = 0;
  let ready = false;
  function scheduleReport() {
    if (!ready) return;
    clearTimeout(reportTimer);
    reportTimer = window.setTimeout(report, 100);
  }
  function report() {
    /** @type {Record<string, string>} */
    const values = {};
    for (const element of document.querySelectorAll('[data-key]')) {
      values[/** @type {HTMLElement} */ (element).dataset.key ?? ''] = element.textContent ?? '';
    }
    values['events'] = [...document.querySelectorAll('#event-log li')]
      .map((item) => item.getAttribute('data-event')).join(' ');
    /** @type {Record<string, {x: number, y: number}>} */
    const buttons = {};
    for (const id of ['reveal', 'external-link', 'lan-again']) {
      const box = document.getElementById(id)?.getBoundingClientRect();
      if (box) buttons[id] = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    }
    fetch('/__demo_report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ values, buttons }),
    }).catch(() => {});
  }

  /** @type {{lan: string, revealPath: string}} */
  const config = await fetch('/demo-config.json').then((r) => r.json())
    .catch(() => ({ lan: 'http://127.0.0.1:8093/', revealPath: '' }));

  if (api === undefined) {
    status.textContent = 'The host bridge is not available: open this page in the Vellico shell.';
    ready = true;
    report();
    notifyLoaded();
    return;
  }
  const { app, window: win, event, opener, http } = api;
  const current = win.getCurrentWindow();

  // --- Window and monitor ---
  /** @param {{width: number, height: number}} size */
  const sizeText = (size) => `${size.width} x ${size.height}`;
  /** @param {{x: number, y: number}} point */
  const pointText = (point) => `${point.x}, ${point.y}`;

  async function showWindow() {
    const [scale, size, position, theme, monitor] = await Promise.all([
      current.scaleFactor(), current.innerSize(), current.innerPosition(), current.theme(),
      win.currentMonitor(),
    ]);
    show('window.innerSize', sizeText(size.toLogical(scale)));
    show('window.physicalSize', sizeText(size));
    show('window.position', pointText(position));
    show('window.scaleFactor', String(scale));
    show('window.theme', theme ?? 'unknown');
    show('monitor.name', monitor?.name ?? 'unknown');
    show('monitor.size', monitor ? sizeText(monitor.size) : 'unknown');
    show('monitor.workArea', monitor
      ? `${sizeText(monitor.workArea.size)} at ${pointText(monitor.workArea.position)}` : 'unknown');
  }

  // --- About ---
  async function showAbout() {
    /** @param {Promise<unknown>} value */
    const text = (value) => value.then((v) => (v === null ? 'none' : String(v)), (e) => `unavailable (${e})`);
    const [name, version, identifier, bridgeVersion, bundleType] = await Promise.all([
      text(app.getName()), text(app.getVersion()), text(app.getIdentifier()),
      text(app.getBridgeVersion()), text(app.getBundleType()),
    ]);
    show('app.name', name);
    show('app.version', version);
    show('app.identifier', identifier);
    show('app.bridgeVersion', bridgeVersion);
    show('app.bundleType', bundleType);
  }

  // --- Events: the window's events as they arrive, newest first, at most kEventRows. ---
  const kEventRows = 12;
  const log = /** @type {HTMLElement} */ (document.getElementById('event-log'));
  /** @param {string} name @param {unknown} payload */
  function logEvent(name, payload) {
    const item = document.createElement('li');
    item.dataset.event = name;
    item.textContent = `${new Date().toLocaleTimeString()}  ${name}  ${JSON.stringify(payload)}`;
    log.prepend(item);
    while (log.children.length > kEventRows) log.lastElementChild?.remove();
    scheduleReport();
  }
  const target = { target: { kind: /** @type {const} */ ('Window'), label: current.label } };
  for (const name of [
    event.BridgeEvent.WINDOW_RESIZED, event.BridgeEvent.WINDOW_MOVED, event.BridgeEvent.WINDOW_FOCUS,
    event.BridgeEvent.WINDOW_BLUR, event.BridgeEvent.WINDOW_THEME_CHANGED,
    event.BridgeEvent.WINDOW_SCALE_FACTOR_CHANGED,
  ]) {
    await event.listen(name, (e) => logEvent(e.event, e.payload), target);
  }
  // The window panel follows the same events.
  await current.onResized(() => void showWindow());
  await current.onMoved(() => void showWindow());
  await current.onThemeChanged(() => void showWindow());
  await current.onScaleChanged(() => void showWindow());

  // --- Links and files: through the system's browser and file manager. ---
  show('links.revealPath', config.revealPath);
  for (const link of document.querySelectorAll('a.external')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      const url = /** @type {HTMLAnchorElement} */ (link).href;
      opener.openUrl(url).then(() => show('links.result', `Opened ${url}`),
        (error) => show('links.result', `Could not open ${url}: ${error}`));
    });
  }
  document.getElementById('reveal')?.addEventListener('click', () => {
    opener.revealItemInDir(config.revealPath).then(() => show('links.result', 'Shown in the file manager'),
      (error) => show('links.result', `Could not show the file: ${error}`));
  });

  // --- Local network: the host's fetch, with its persistent cookie jar. ---
  show('lan.url', config.lan);
  /** @returns {Promise<string>} the cookie header the service received */
  async function hello() {
    const response = await http.fetch(new URL('hello', config.lan));
    show('lan.status', `${response.status} ${response.statusText}`);
    show('lan.headers', [...response.headers].map(([name, value]) => `${name}: ${value}`).join('\n'));
    const body = await response.json();
    return body.cookie || '(none)';
  }
  async function stream() {
    const progress = /** @type {HTMLProgressElement} */ (document.getElementById('stream-progress'));
    const response = await http.fetch(new URL('stream', config.lan));
    const total = Number(response.headers.get('content-length')) || 0;
    if (response.body === null) throw new Error('no body');
    const reader = response.body.getReader();
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      received += value.length;
      progress.value = total ? received / total : 0;
      show('lan.stream', `${received} of ${total || '?'} bytes`);
    }
    progress.value = 1;
    show('lan.stream', `${received} of ${total || '?'} bytes, done`);
  }
  async function showLan() {
    try {
      show('lan.cookieFirst', await hello());
      show('lan.cookieNext', await hello());
      await stream();
    } catch (error) {
      show('lan.status', `failed: ${error}`);
    }
  }
  document.getElementById('lan-again')?.addEventListener('click', () => void showLan());

  try {
    await Promise.all([showWindow(), showAbout(), showLan()]);
  } catch (error) {
    status.textContent = `A panel could not be filled: ${error}`;
  }
  ready = true;
  report();
  notifyLoaded();
})();

// Tells the demo server the panels are filled (scripts/run.sh waits for this to take a
// screenshot).
function notifyLoaded() {
  requestAnimationFrame(() => fetch('/__demo_loaded', { method: 'POST' }).catch(() => {}));
}
