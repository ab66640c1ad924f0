/*
 * Reads the system root variable as checked UTF-8 and hands a composed command line to the Windows
 * shell, turning each API's numeric result into an optional or an error text.
 */
#include "platform/win32/installer_launch_win32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>

#include "platform/win32/wide.h"

namespace vellico::platform::win32 {

std::optional<std::string> systemroot() {
  const DWORD needed = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (needed <= 1) return std::nullopt;  // unset, or only the terminating NUL
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), needed);
  // For `C:\Windows`, needed is 11 with the NUL and length is 10 without it. If the variable was
  // removed or grew between the two calls, length is 0 or the new required size, and the buffer is
  // not used.
  if (length == 0 || length >= needed) return std::nullopt;
  value.resize(length);
  // Unpaired surrogates have no UTF-8 form: such a value is not valid text.
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(length),
                          nullptr, 0, nullptr, nullptr) == 0) {
    return std::nullopt;
  }
  return narrow(value);
}

std::expected<void, std::string> start_installer(const windows::InstallerCommand& command) {
  const std::wstring program = widen(command.program);
  const std::wstring arguments = widen(command.argument_line());
  const HINSTANCE started =
      ShellExecuteW(nullptr, L"open", program.c_str(),
                    arguments.empty() ? nullptr : arguments.c_str(), nullptr, SW_SHOW);
  // The HINSTANCE is only a status number, not a module handle, so it is read as an integer and
  // never freed.
  const auto result = reinterpret_cast<std::intptr_t>(started);
  const auto failure = windows::shell_execute_failure(
      result, [](int code) { return system_message(static_cast<unsigned long>(code)); });
  if (failure) return std::unexpected(std::move(failure->text));
  return {};
}

}  // namespace vellico::platform::win32
