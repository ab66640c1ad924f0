// @ts-check
/// <reference path="../types/vellico-bridge.d.ts" />
// A typed example of the page API: plain JavaScript that runs in the page as it is, and that
// `tsc` checks against the declarations (CTest `types.check`). It shows the application's
// version and the window's size, and keeps the size current while the window is resized.
(async () => {
  const api = window.__BRIDGE__;
  const line = document.getElementById('window-info');
  if (api === undefined || line === null) return;
  const { app, window: win } = api;

  const version = await app.getVersion().catch(() => 'unknown');
  try {
    const current = win.getCurrentWindow();
    /** @param {VellicoBridge.dpi.PhysicalSize} size */
    const show = async (size) => {
      const logical = size.toLogical(await current.scaleFactor());
      line.textContent = `Version ${version}, window ${logical.width} x ${logical.height}`;
    };
    await show(await current.innerSize());
    await current.onResized((event) => show(event.payload));
  } catch (error) {
    line.textContent = `Window queries are not available: ${error}`;
  }
})();
