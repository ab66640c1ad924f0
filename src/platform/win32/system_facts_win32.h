// Facts of the user's Windows system that the core's pure rules take as input: the known
// folders of the path module, the Internet Settings proxy values and the preferred UI
// languages.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/windows/internet_settings.h"
#include "platform/windows/known_folder.h"

namespace vellico::platform::win32 {

// The known folder's path as the system reports it (SHGetKnownFolderPath); an error, with the
// system's result code, when it has none.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> known_folder_path(
    windows::KnownFolder folder);

// The key under HKEY_CURRENT_USER that holds the user's proxy settings.
inline constexpr std::wstring_view kInternetSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// ProxyEnable, ProxyServer and ProxyOverride of `key` under HKEY_CURRENT_USER. A value that is
// absent, or not of its type (REG_DWORD, REG_SZ or REG_EXPAND_SZ), is absent; a missing key
// gives no values at all.
[[nodiscard]] windows::InternetSettings read_internet_settings(
    std::wstring_view key = kInternetSettingsKey);

// GetUserPreferredUILanguages(MUI_LANGUAGE_NAME): the names separated by NULs, as the system
// fills the buffer; empty when either call fails.
[[nodiscard]] std::u16string preferred_ui_languages_buffer();

}  // namespace vellico::platform::win32
