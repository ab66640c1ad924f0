// Window module: drag regions. The page marks the parts of its own title bar with the attribute
// `data-bridge-drag-region`; pressing the main button there moves the window, and the second
// press of a double click maximises or restores it. Controls inside a region keep their clicks.
//
// Attribute values: `deep` makes the element and everything inside it a region; empty or `true`
// makes only the element itself one (not its children); `false` cuts an element out of a region
// around it; other values are ignored.
const internals = window.__BRIDGE_INTERNALS__;
const attribute = 'data-bridge-drag-region';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set([
  'button',
  'link',
  'menuitem',
  'tab',
  'checkbox',
  'radio',
  'switch',
  'option',
]);

const isClickable = (element) => {
  if (clickableTags.has(element.tagName)) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') return true;
  return clickableRoles.has(element.getAttribute('role'));
};

// Walks the event's path from the element pressed outward (through shadow roots).
const isDragRegion = (path) => {
  const pressed = path[0];
  for (const node of path) {
    if (!(node instanceof HTMLElement)) continue;
    const value = node.getAttribute(attribute);
    if (value === null) {
      if (isClickable(node)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return node === pressed;
  }
  return false;
};

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event.composedPath())) return;
  // The press is the window's now: no text selection, no focus change, no page handler.
  event.preventDefault();
  event.stopImmediatePropagation();
  // Nothing waits for the answer; a refusal leaves the window where it is.
  internals
    .invoke(
      event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging',
    )
    .catch(() => {});
});
