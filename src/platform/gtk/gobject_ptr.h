// An owning reference to a GObject: one g_object_unref for each reference taken, on every path.
#pragma once

#include <glib-object.h>

#include <utility>

namespace vellico::platform::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  // Takes over a reference the caller owns (a "transfer full" return value).
  [[nodiscard]] static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a new reference to an object someone else owns (a "transfer none" return value).
  [[nodiscard]] static GObjectPtr ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  // Takes over a new object's floating reference, or a new one if it is not floating.
  [[nodiscard]] static GObjectPtr ref_sink(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  [[nodiscard]] T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}

  T* object_ = nullptr;
};

}  // namespace vellico::platform::gtk
