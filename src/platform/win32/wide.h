// UTF-8 (our strings) to UTF-16 (the Windows W functions) and back, at the call.
#pragma once

#include <string>
#include <string_view>

namespace vellico::platform::win32 {

// Ill-formed UTF-8 becomes U+FFFD, as MultiByteToWideChar does without MB_ERR_INVALID_CHARS.
[[nodiscard]] std::wstring widen(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// The system's text for a Win32 error code or an HRESULT, without the trailing line break;
// "error 0x..." when the system has none.
[[nodiscard]] std::string system_message(unsigned long code);

}  // namespace vellico::platform::win32
