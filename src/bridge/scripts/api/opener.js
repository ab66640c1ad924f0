// The `opener` namespace of the global page API: open URLs and files with the system, show
// files in the file manager. Added, read-only, only when `__BRIDGE__` exists.
if ('__BRIDGE__' in window) {
  var __BRIDGE_PLUGIN_OPENER__ = (function () {
    'use strict';
    const { invoke } = window.__BRIDGE__.core;

    async function openUrl(url, openWith) {
      await invoke('plugin:opener|open_url', { url, with: openWith });
    }

    async function openPath(path, openWith) {
      await invoke('plugin:opener|open_path', { path, with: openWith });
    }

    async function revealItemInDir(path) {
      return invoke('plugin:opener|reveal_item_in_dir', {
        paths: typeof path === 'string' ? [path] : path,
      });
    }

    return Object.freeze({ openUrl, openPath, revealItemInDir });
  })();
  Object.defineProperty(window.__BRIDGE__, 'opener', {
    value: __BRIDGE_PLUGIN_OPENER__,
    enumerable: true,
  });
}
