// @ts-check
/// <reference path="../types/vellico-bridge.d.ts" />
// The demo frontend's title bar. The buttons use the host bridge once it exists in the page;
// until then they say what they would do.
'use strict';

(() => {
  const status = /** @type {HTMLElement} */ (document.getElementById('status'));
  const bridge = window.__BRIDGE__;

  /** @param {string} name */
  function windowCommand(name) {
    if (bridge?.core?.invoke) {
      return bridge.core.invoke(`plugin:window|${name}`).catch((e) => { status.textContent = String(e); });
    }
    status.textContent = `The host bridge is not available in this page (${name}).`;
  }

  for (const name of ['minimize', 'close']) {
    document.getElementById(name)?.addEventListener('click', () => windowCommand(name));
  }
  const maximize = /** @type {HTMLElement} */ (document.getElementById('maximize'));
  maximize.addEventListener('click', () => windowCommand('toggle_maximize'));

  // The middle button shows what it will do: maximise, or restore a maximised window.
  async function showMaximized() {
    if (bridge === undefined) return;
    const maximized = await bridge.core.invoke('plugin:window|is_maximized').catch(() => false);
    maximize.title = maximized ? 'Restore' : 'Maximise';
    maximize.textContent = maximized ? '\u2750' : '\u25A1';
  }
  if (bridge?.event?.listen) {
    bridge.event.listen('bridge://resize', showMaximized, { target: { kind: 'Window', label: 'main' } });
    showMaximized();
  }
})();
