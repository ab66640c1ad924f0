// Owning COM interface pointers and the reference-counted objects that implement the web
// view's completed and event handlers.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "platform/win32/wide.h"

namespace vellico::platform::win32 {

// Holds one reference to a COM interface. Works with any interface whose first member is its
// vtable pointer, as every COM interface's is, by calling IUnknown's slots through it.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) { add_ref(); }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller owns (an out-parameter, a new object).
  [[nodiscard]] static ComPtr adopt(T* ptr) {
    ComPtr owned;
    owned.ptr_ = ptr;
    return owned;
  }
  // Adds a reference of its own to a pointer it was lent (an event's arguments).
  [[nodiscard]] static ComPtr ref(T* ptr) {
    ComPtr owned;
    owned.ptr_ = ptr;
    owned.add_ref();
    return owned;
  }

  [[nodiscard]] T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For an out-parameter; drops the reference held before.
  [[nodiscard]] T** put() {
    reset();
    return &ptr_;
  }
  void reset() {
    if (ptr_ != nullptr) unknown(std::exchange(ptr_, nullptr))->Release();
  }

  // QueryInterface for `U`, whose kIid names it; empty when the object does not have it.
  template <class U>
  [[nodiscard]] ComPtr<U> query() const {
    ComPtr<U> out;
    if (ptr_ != nullptr &&
        FAILED(unknown(ptr_)->QueryInterface(U::kIid, reinterpret_cast<void**>(out.put())))) {
      out.reset();
    }
    return out;
  }

 private:
  static IUnknown* unknown(T* ptr) { return reinterpret_cast<IUnknown*>(ptr); }
  void add_ref() {
    if (ptr_ != nullptr) unknown(ptr_)->AddRef();
  }
  T* ptr_ = nullptr;
};

// A string the callee allocated with CoTaskMemAlloc, as UTF-8; the memory is freed.
[[nodiscard]] inline std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// The object behind a handler interface `Iface` (a table-of-pointers interface with one
// Invoke(A, B) slot): reference counted, deleted with its last reference, calling `fn`. The
// runtime calls handlers on the UI thread; the count is atomic because the last reference may
// still be let go elsewhere.
template <class Iface>
class Callback final : public Iface {
 public:
  using A = typename Iface::First;
  using B = typename Iface::Second;
  using Fn = std::move_only_function<HRESULT(A, B)>;

  [[nodiscard]] static ComPtr<Iface> make(Fn fn) {
    return ComPtr<Iface>::adopt(new Callback(std::move(fn)));
  }

 private:
  explicit Callback(Fn fn) : Iface{&kVtbl}, fn_(std::move(fn)) {}

  static HRESULT STDMETHODCALLTYPE query(Iface* self, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iface::kIid)) {
      *object = self;
      add_ref(self);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* self) {
    return ++static_cast<Callback*>(self)->refs_;
  }
  static ULONG STDMETHODCALLTYPE release(Iface* self) {
    auto* callback = static_cast<Callback*>(self);
    const ULONG left = --callback->refs_;
    if (left == 0) delete callback;
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Iface* self, A a, B b) {
    auto& fn = static_cast<Callback*>(self)->fn_;
    return fn ? fn(a, b) : S_OK;
  }

  static constexpr typename Iface::Vtbl kVtbl = {{&query, &add_ref, &release}, &invoke};

  std::atomic<ULONG> refs_{1};
  Fn fn_;
};

}  // namespace vellico::platform::win32
