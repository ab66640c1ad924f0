// The memory COM hands out, and COM's per-thread start. (COM interface pointers: ComPtr in
// com_object.h.)
#pragma once

#include <objbase.h>
#include <windows.h>

#include <memory>

namespace vellico::platform::win32 {

struct CoTaskMemDeleter {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};
// A string or block the system allocated with CoTaskMemAlloc.
template <typename T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemDeleter>;

// COM started on the calling thread for this object's lifetime. A thread that already runs COM
// in the other apartment model keeps it (RPC_E_CHANGED_MODE): the shell calls in use work in
// either, and this object then leaves the thread's COM alone when it goes.
class ComScope {
 public:
  explicit ComScope(DWORD model = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
      : result_(CoInitializeEx(nullptr, model)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

  // False only when COM could not be started at all.
  [[nodiscard]] bool ok() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  [[nodiscard]] HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace vellico::platform::win32
