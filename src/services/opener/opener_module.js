// Opener module: a link the user asks to open elsewhere (target "_blank", directly or through
// the document's <base>, or a click with Ctrl or Shift held) opens with the system's handler
// for its scheme instead of in the web view. Other links, and schemes the system handler is not
// meant for, stay with the web view.
const internals = window.__BRIDGE_INTERNALS__;
const externalProtocols = ['http:', 'https:', 'mailto:', 'tel:'];

const targetOf = (anchor) => {
  if (anchor.hasAttribute('target')) return anchor.getAttribute('target');
  const base = document.querySelector('base[target]');
  return base ? base.getAttribute('target') : null;
};

window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const anchor = event
    .composedPath()
    .find((node) => node instanceof Node && node.nodeName.toUpperCase() === 'A');
  if (!anchor || !anchor.href) return;
  if (targetOf(anchor) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;

  let url;
  try {
    // An SVG link's `href` is not a string; parsing its text fails and the click stays here.
    url = new URL(anchor.href);
  } catch {
    return;
  }
  if (!externalProtocols.includes(url.protocol)) return;
  event.preventDefault();
  // The outcome is not awaited: a refused or failed open leaves the page as it is.
  internals.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
});
