// Stand-ins for the WebView2 runtime's loader, one behaviour per build:
//   FAKE_LOADER_NO_RUNTIME      the entry point reports that no runtime is installed;
//   FAKE_LOADER_FAILING_RUNTIME the entry point accepts, then reports through the completed
//                               handler that the environment could not be made;
//   FAKE_LOADER_FORWARDING      the entry point hands over to a function the test registers
//                               (its fake runtime);
//   none of them                the DLL lacks the entry point.
#include <windows.h>

#include "platform/win32/webview2_abi.h"

using vellico::platform::win32::wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using vellico::platform::win32::wv2::ICoreWebView2EnvironmentOptions;

#if defined(FAKE_LOADER_FORWARDING)
using Forward = HRESULT (*)(PCWSTR user_data_folder,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
namespace {
Forward forward = nullptr;
}  // namespace

extern "C" __declspec(dllexport) void fake_loader_forward_to(Forward to) {
  forward = to;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return forward != nullptr ? forward(user_data_folder, handler) : E_UNEXPECTED;
}
#elif defined(FAKE_LOADER_NO_RUNTIME) || defined(FAKE_LOADER_FAILING_RUNTIME)
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (user_data_folder == nullptr || handler == nullptr) return E_INVALIDARG;
#if defined(FAKE_LOADER_NO_RUNTIME)
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
#else
  // As the runtime does: a reference of its own while the handler is pending.
  handler->lpVtbl->unknown.AddRef(handler);
  handler->lpVtbl->Invoke(handler, E_FAIL, nullptr);
  handler->lpVtbl->unknown.Release(handler);
  return S_OK;
#endif
}
#else
extern "C" __declspec(dllexport) int fake_loader_without_entry_point() {
  return 0;
}
#endif
