// A host's windows by label, and the two lookups every backend's host answers from it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace vellico::platform {

template <class NativeWindow>
using WindowTable = std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>>;

// The window labelled `label`, or null.
template <class NativeWindow>
[[nodiscard]] Window* find_window(const WindowTable<NativeWindow>& windows,
                                  std::string_view label) {
  auto it = windows.find(label);
  return it != windows.end() ? it->second.get() : nullptr;
}

// Every label, in order.
template <class NativeWindow>
[[nodiscard]] std::vector<std::string> labels_of(const WindowTable<NativeWindow>& windows) {
  std::vector<std::string> labels;
  labels.reserve(windows.size());
  for (const auto& entry : windows) labels.push_back(entry.first);
  return labels;
}

}  // namespace vellico::platform
