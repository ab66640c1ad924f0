// Metadata: the labels of the window and the web view this document is shown in. The host fills
// them in for each web view; they never change while the web view lives.
Object.defineProperty(window.__BRIDGE_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { label: __TEMPLATE_webview_label__ },
  },
});
