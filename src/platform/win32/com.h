// Ownership of COM objects and of the memory COM hands out, and COM's per-thread start.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <utility>

namespace vellico::platform::win32 {

// Holds one reference to a COM interface and releases it when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  [[nodiscard]] T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // The slot a COM call that returns a new reference writes into; drops the one held.
  [[nodiscard]] T** put() {
    reset();
    return &ptr_;
  }
  [[nodiscard]] void** put_void() { return reinterpret_cast<void**>(put()); }

  // Another interface of the same object (QueryInterface); empty when it has none.
  template <typename U>
  [[nodiscard]] ComPtr<U> as() const {
    ComPtr<U> other;
    if (ptr_ != nullptr) {
      if (FAILED(ptr_->QueryInterface(__uuidof(U), other.put_void()))) return {};
    }
    return other;
  }

 private:
  void reset(T* ptr = nullptr) {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = ptr;
  }

  T* ptr_ = nullptr;
};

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
