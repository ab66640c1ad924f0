// The backend of the Windows build: the Win32 host with WebView2 web views and Win32 dialogs.
#include <objbase.h>
#include <ole2.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <utility>

#include "platform/host.h"
#include "platform/win32/dialogs_win32.h"
#include "platform/win32/host_win32.h"
#include "platform/win32/webview_win32.h"
#include "platform/win32/wide.h"
#include "platform/win32/window_win32.h"
#include "runtime/check.h"

namespace vellico::platform {

std::expected<std::unique_ptr<Host>, std::string> make_host(HostOptions options) {
  // The web view runtime calls back only on a single-threaded apartment's thread, and the
  // clipboard and drag and drop of the page need OLE: started here, on the thread that goes on
  // to run the loop, for the life of the process.
  if (const HRESULT started = OleInitialize(nullptr); FAILED(started)) {
    return std::unexpected("cannot start COM on the UI thread: " +
                           win32::system_message(static_cast<unsigned long>(started)));
  }
  // The web views and the dialogs hand work to the UI thread and find owner windows through
  // the host, which needs both to be made: they reach it through this slot, filled before any
  // window or dialog exists. The host lives until the process ends.
  auto host_slot = std::make_shared<std::atomic<Host*>>(nullptr);
  auto post = [host_slot](UiTask task) {
    Host* host = host_slot->load();
    VELLICO_CHECK(host != nullptr);
    host->post(std::move(task));
  };
  auto owner = [host_slot](std::string_view label) -> HWND {
    Host* host = host_slot->load();
    if (host == nullptr) return nullptr;
    auto* window = static_cast<win32::Win32Window*>(host->window(label));
    return window != nullptr ? window->native() : nullptr;
  };
  auto webviews = win32::make_webview2_factory(
      {.website_data = options.website_data, .post_to_ui = post, .loader = {}});
  auto dialogs = std::make_unique<win32::Win32Dialogs>(std::move(owner), post);
  auto host = win32::make_win32_host(std::move(options), std::move(webviews), std::move(dialogs));
  if (host) host_slot->store(host->get());
  return host;
}

}  // namespace vellico::platform
