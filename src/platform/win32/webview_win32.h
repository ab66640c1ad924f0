// The web view of a Win32 window: the WebView2 runtime, reached through its loader DLL at run
// time. One factory per host; its web views share one runtime environment (one browser process
// and one user data folder).
#pragma once

#include <filesystem>
#include <functional>

#include "platform/host.h"
#include "platform/win32/embedded_webview.h"

namespace vellico::platform::win32 {

struct WebView2FactoryOptions {
  // Where the page's website data lives; an empty data path makes it last only as long as the
  // host (a folder of its own under the temporary directory, removed at the end).
  WebsiteDataPaths website_data;
  // Runs a task on the UI thread (the host's post). Scheme requests answered from another
  // thread reach the web view through it.
  std::function<void(UiTask)> post_to_ui;
  // The runtime's loader. Empty: WebView2Loader.dll from the executable's folder or System32,
  // never from the current directory or PATH.
  std::filesystem::path loader;
};

// The UI thread must have entered a single-threaded COM apartment (OleInitialize or
// CoInitializeEx with COINIT_APARTMENTTHREADED) before the factory is first called; the
// runtime calls back on that thread only.
[[nodiscard]] WebViewFactory make_webview2_factory(WebView2FactoryOptions options);

}  // namespace vellico::platform::win32
