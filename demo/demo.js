// The demo frontend. The title-bar buttons use the host bridge once it exists in the page;
// until then they say what they would do.
'use strict';

const status = document.getElementById('status');
const bridge = window.__BRIDGE__;

function windowCommand(name) {
  if (bridge?.core?.invoke) {
    return bridge.core.invoke(`plugin:window|${name}`).catch((e) => { status.textContent = String(e); });
  }
  status.textContent = `The host bridge is not available in this page (${name}).`;
}

for (const name of ['minimize', 'close']) {
  document.getElementById(name).addEventListener('click', () => windowCommand(name));
}
document.getElementById('maximize').addEventListener('click', () => windowCommand('toggle_maximize'));

// Tells the demo server the page has rendered (scripts/run.sh waits for this to take a
// screenshot).
window.addEventListener('load', () => {
  requestAnimationFrame(() => fetch('/__demo_loaded', { method: 'POST' }).catch(() => {}));
});
