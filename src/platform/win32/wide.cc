/*
 * Each conversion calls Win32 twice, first to measure and then to fill a string of exactly that
 * size; error texts come from the system as UTF-16 and leave through narrow().
 */
#include "platform/win32/wide.h"

#include <windows.h>

#include <fmt/format.h>

#include <climits>

#include "runtime/check.h"

namespace vellico::platform::win32 {

std::wstring widen(std::string_view utf8) {
  // The API fails on a zero length, so empty input has to return before the n > 0 check.
  if (utf8.empty()) return {};
  VELLICO_CHECK(utf8.size() <= static_cast<std::size_t>(INT_MAX));
  const int in = static_cast<int>(utf8.size());
  // Given an explicit length, the count includes no terminator: the two bytes of "é" give n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  VELLICO_CHECK(n > 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  VELLICO_CHECK(utf16.size() <= static_cast<std::size_t>(INT_MAX));
  const int in = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
  VELLICO_CHECK(n > 0);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t* text = nullptr;
  // No arguments are passed, so inserts such as %1 must stay as plain text.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return fmt::format("error 0x{:08X}", code);
  std::wstring_view view(text, n);
  while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ')) {
    view.remove_suffix(1);
  }
  // The view points into the system's buffer, so convert before LocalFree.
  std::string out = narrow(view);
  LocalFree(text);
  return out;
}

}  // namespace vellico::platform::win32
