// Files the Windows tests find beside their own executable (the fake loader DLLs).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace vellico::platform::win32 {

inline std::filesystem::path beside_test(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path() / name;
}

}  // namespace vellico::platform::win32
