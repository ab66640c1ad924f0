// Dialog module: `alert` and `confirm` show native message dialogs through the bridge instead of
// the web view's own. `alert` does not wait for the dialog; `confirm` cannot block the page, so
// it returns a promise of the answer rather than a boolean.
const internals = window.__BRIDGE_INTERNALS__;

window.alert = function (message) {
  // Nothing waits for the answer; a refusal leaves the page as it is.
  internals.invoke('plugin:dialog|message', { message: message.toString() }).catch(() => {});
};

window.confirm = function (message) {
  return internals
    .invoke('plugin:dialog|message', { message: message.toString(), buttons: 'OkCancel' })
    .then((result) => result === 'Ok');
};
