// The Windows host: the Win32 message loop on the UI thread, and the windows with the web
// views a WebViewFactory makes for them.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "platform/host.h"
#include "platform/win32/embedded_webview.h"

namespace vellico::platform::win32 {

// Makes the host on the calling thread, which becomes the UI thread and must go on to call
// run(). Asks for per-monitor DPI awareness for the process first. `dialogs` serves dialogs().
[[nodiscard]] std::expected<std::unique_ptr<Host>, std::string> make_win32_host(
    HostOptions options, WebViewFactory webviews, std::unique_ptr<Dialogs> dialogs);

}  // namespace vellico::platform::win32
