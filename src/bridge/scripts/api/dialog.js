// The `dialog` namespace of the global page API: message boxes and file pickers. Added,
// read-only, only when the core API script has defined `__BRIDGE__`.
if ('__BRIDGE__' in window) {
  var __BRIDGE_PLUGIN_DIALOG__ = (function () {
    'use strict';
    const { invoke } = window.__BRIDGE__.core;

    // The page's button captions in the host's button-set form; a set name passes unchanged,
    // and an object that fits no custom set is left out (the host then shows OK).
    function buttonsArg(buttons) {
      if (typeof buttons === 'string') return buttons;
      if (buttons === null || typeof buttons !== 'object') return undefined;
      if ('ok' in buttons && 'cancel' in buttons) {
        return { OkCancelCustom: [buttons.ok, buttons.cancel] };
      }
      if ('yes' in buttons && 'no' in buttons && 'cancel' in buttons) {
        return { YesNoCancelCustom: [buttons.yes, buttons.no, buttons.cancel] };
      }
      if ('ok' in buttons) return { OkCustom: buttons.ok };
      return undefined;
    }

    // A string in place of the options is the title.
    const optionsOf = (options) => (typeof options === 'string' ? { title: options } : (options ?? {}));

    const show = (text, options, buttons) =>
      invoke('plugin:dialog|message', {
        message: text.toString(),
        title: options.title?.toString(),
        kind: options.kind,
        buttons,
      });

    async function message(text, options) {
      const opts = optionsOf(options);
      const buttons =
        opts.buttons === undefined && opts.okLabel !== undefined ? { ok: opts.okLabel } : opts.buttons;
      return show(text, opts, buttonsArg(buttons));
    }

    // A question with two answers: the custom captions when either label is given, else the
    // given set. True exactly when the accept caption came back.
    async function question(text, options, [accept, decline, set]) {
      const opts = optionsOf(options);
      const custom = opts.okLabel !== undefined || opts.cancelLabel !== undefined;
      const buttons = custom
        ? { OkCancelCustom: [opts.okLabel ?? accept, opts.cancelLabel ?? decline] }
        : set;
      return (await show(text, opts, buttons)) === (opts.okLabel ?? accept);
    }

    const ask = (text, options) => question(text, options, ['Yes', 'No', 'YesNo']);
    const confirm = (text, options) => question(text, options, ['Ok', 'Cancel', 'OkCancel']);

    async function open(options = {}) {
      Object.freeze(options);
      return invoke('plugin:dialog|open', { options });
    }

    async function save(options = {}) {
      Object.freeze(options);
      return invoke('plugin:dialog|save', { options });
    }

    return Object.freeze({ message, ask, confirm, open, save });
  })();
  Object.defineProperty(window.__BRIDGE__, 'dialog', {
    value: __BRIDGE_PLUGIN_DIALOG__,
    enumerable: true,
  });
}
