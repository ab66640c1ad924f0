// The seam between the Win32 window and the web view it hosts. The window owns one
// EmbeddedWebView, made by a factory, so the window and its tests do not depend on the web
// view runtime being installed. Every member function runs on the UI thread.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bridge_transport.h"
#include "platform/host.h"
#include "platform/window.h"

namespace vellico::platform::win32 {

class EmbeddedWebView : public WebView {
 public:
  // Places the web view in its window's client area, in physical pixels. Called on every
  // resize of the client area and when a menu bar comes or goes.
  virtual void set_bounds(const PhysicalRect& bounds) = 0;
  // Follows the window's visibility (a minimised window's web view may pause).
  virtual void set_visible(bool visible) = 0;
  // The window moved: the web view repositions its own popups (drop-downs, tooltips).
  virtual void notify_parent_moved() = 0;
};

// What all web views of one host share: the host-served schemes (reached as
// http://<scheme>.localhost/), the message channel, the handler of URLs the web view cannot
// load, and the window events that the web view observes.
struct WebViewHooks {
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  MessageHandler on_message;
  ExternalUrlHandler on_external_url;
  // The web view committed a new document in its main frame (window_event::DocumentCommitted).
  std::function<void(std::string_view webview_label)> on_document_committed;
};

// Makes the web view of a window whose native handle is `parent`. The web view may finish its
// own set-up later (the runtime creates it asynchronously); calls made before then are kept
// and replayed in order. Fails when the web view runtime cannot be used at all.
using WebViewFactory = std::function<std::expected<std::unique_ptr<EmbeddedWebView>, std::string>(
    HWND parent, const WebViewOptions& options, const WebViewHooks& hooks)>;

}  // namespace vellico::platform::win32
