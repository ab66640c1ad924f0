// The operating system as the shell sees it: an event loop on the UI thread, and the windows
// with their web views. No GTK or Win32 type appears in these headers; the backend is chosen
// by the build (gtk/ on Linux, win32/ on Windows).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge_transport.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "runtime/check.h"

// In debug builds, stops the process when a function documented "UI thread" runs elsewhere.
#define VELLICO_DCHECK_ON_UI_THREAD(host) VELLICO_DCHECK((host).on_ui_thread())

namespace vellico::platform {

using UiTask = std::move_only_function<void()>;

// Where the web view keeps the page's own website data (localStorage, IndexedDB, cookies).
struct WebsiteDataPaths {
  std::filesystem::path data;   // persistent, created 0700
  std::filesystem::path cache;  // may be discarded by the system
};

struct HostOptions {
  std::string app_identifier;
  // Empty paths make the page's website data ephemeral.
  WebsiteDataPaths website_data;
};

// Receives a URL the page navigated its main frame to whose scheme the web view cannot load
// (mailto:, tel:, ...). The navigation is cancelled and the page stays. Runs on the UI thread,
// inside the web view's signal: it must not block.
using ExternalUrlHandler = std::function<void(std::string url)>;

class Host {
 public:
  virtual ~Host() = default;

  // Runs the event loop on the calling thread, which becomes the UI thread. `on_ready` runs
  // once on the UI thread when the loop has started. Returns the exit code given to quit(),
  // or 0 when the last window was closed.
  virtual int run(std::move_only_function<void()> on_ready) = 0;

  // Runs `task` on the UI thread. Tasks posted from any thread run in the order they were
  // posted (FIFO); channel messages rely on that order.
  virtual void post(UiTask task) = 0;

  // Ends the event loop; run() returns `exit_code`. Callable from any thread.
  virtual void quit(int exit_code) = 0;

  // True on the thread running the event loop.
  [[nodiscard]] virtual bool on_ui_thread() const = 0;

  // Creates a window with its web view. UI thread only. The host owns the window until it is
  // closed; the pointer stays valid until then.
  [[nodiscard]] virtual std::expected<Window*, std::string> create_window(
      const WindowOptions& options, const WebViewOptions& webview) = 0;

  // The window with `label`, or nullptr. UI thread only.
  [[nodiscard]] virtual Window* window(std::string_view label) = 0;

  // The labels of the open windows. UI thread only.
  [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;

  // The system's monitors, the primary one (when the system names one) and the pointer's
  // position in physical pixels of the virtual desktop. UI thread only.
  [[nodiscard]] virtual std::vector<Monitor> monitors() const = 0;
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() const = 0;
  struct CursorPosition {
    double x = 0;
    double y = 0;
  };
  [[nodiscard]] virtual CursorPosition cursor_position() const = 0;

  // Serves `scheme` ("ipc" is reached as ipc://localhost/...) to every web view created
  // afterwards. The scheme counts as secure, so pages of https origins can reach it. UI thread,
  // before the first window.
  virtual void register_scheme(std::string scheme, SchemeHandler handler) = 0;

  // Receives what pages post through `window.ipc.postMessage`. UI thread, before the first
  // window.
  virtual void set_message_handler(MessageHandler handler) = 0;

  // Receives the windows' events (size, position, focus, scale, theme, close request,
  // destruction). UI thread, before the first window. Without a handler a close request
  // closes the window.
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Receives the navigations to schemes the web view cannot load. UI thread, before the first
  // window. Without a handler such navigations are cancelled and dropped.
  virtual void set_external_url_handler(ExternalUrlHandler handler) = 0;

  // The native message and file dialogs. Their calls are UI thread only; the object lives as
  // long as the host.
  [[nodiscard]] virtual Dialogs& dialogs() = 0;
};

// The backend of this build.
[[nodiscard]] std::expected<std::unique_ptr<Host>, std::string> make_host(HostOptions options);

}  // namespace vellico::platform
