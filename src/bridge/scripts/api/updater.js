// The `updater` namespace of the global page API: ask the update server for a newer version,
// download it with progress events and install it. Added, read-only, only when `__BRIDGE__`
// exists.
if ('__BRIDGE__' in window) {
  var __BRIDGE_PLUGIN_UPDATER__ = (function () {
    'use strict';
    const { invoke, Channel, Resource } = window.__BRIDGE__.core;

    // Header lists in any form the page's Headers class takes, as (name, value) pairs.
    const headerPairs = (headers) => Array.from(new Headers(headers ?? {}));

    class Update extends Resource {
      #bytes = null;

      constructor(metadata) {
        super(metadata.rid);
        this.available = true;
        this.currentVersion = metadata.currentVersion;
        this.version = metadata.version;
        this.date = metadata.date;
        this.body = metadata.body;
        this.rawJson = metadata.rawJson;
      }

      async download(onEvent, options) {
        const channel = new Channel(onEvent);
        const rid = await invoke('plugin:updater|download', {
          onEvent: channel,
          rid: this.rid,
          ...options,
          headers: headerPairs(options?.headers),
        });
        await this.#bytes?.close().catch(() => {});
        this.#bytes = new Resource(rid);
      }

      async install(options) {
        if (this.#bytes === null) throw new Error('Update.install called before Update.download');
        await invoke('plugin:updater|install', {
          updateRid: this.rid,
          bytesRid: this.#bytes.rid,
          ...options,
        });
        this.#bytes = null;
      }

      async downloadAndInstall(onEvent, options) {
        const channel = new Channel(onEvent);
        await invoke('plugin:updater|download_and_install', {
          onEvent: channel,
          rid: this.rid,
          ...options,
          headers: headerPairs(options?.headers),
        });
      }

      async close() {
        await this.#bytes?.close();
        this.#bytes = null;
        await super.close();
      }
    }

    async function check(options) {
      const metadata = await invoke('plugin:updater|check', {
        ...options,
        headers: headerPairs(options?.headers),
      });
      return metadata === null ? null : new Update(metadata);
    }

    return Object.freeze({ check, Update });
  })();
  Object.defineProperty(window.__BRIDGE__, 'updater', {
    value: __BRIDGE_PLUGIN_UPDATER__,
    enumerable: true,
  });
}
