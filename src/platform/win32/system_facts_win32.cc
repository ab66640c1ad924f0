/*
 * Reads facts about the current Windows user and hands them back as standard library values: a
 * folder path from the shell, the proxy values from the registry and the list of UI languages. The
 * three public functions are independent of each other and keep no state between calls. Registry
 * reads go through a key handle that closes itself and two typed readers, which turn a failed read
 * into an absent value, so one bad value does not hide the others.
 */
#include "platform/win32/system_facts_win32.h"

// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/wide.h"

namespace vellico::platform::win32 {
namespace {

using windows::KnownFolder;

const KNOWNFOLDERID& folder_id(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::kMusic:
      return FOLDERID_Music;
    case KnownFolder::kLocalAppData:
      return FOLDERID_LocalAppData;
    case KnownFolder::kRoamingAppData:
      return FOLDERID_RoamingAppData;
    case KnownFolder::kDocuments:
      return FOLDERID_Documents;
    case KnownFolder::kDownloads:
      return FOLDERID_Downloads;
    case KnownFolder::kPictures:
      return FOLDERID_Pictures;
    case KnownFolder::kPublic:
      return FOLDERID_Public;
    case KnownFolder::kVideos:
      return FOLDERID_Videos;
    case KnownFolder::kDesktop:
      return FOLDERID_Desktop;
    case KnownFolder::kProfile:
      return FOLDERID_Profile;
    case KnownFolder::kTemplates:
      return FOLDERID_Templates;
  }
  // Reached only by a value that is none of the enumerators. With no default label in the switch,
  // a compiler can warn when a new enumerator has no case.
  return FOLDERID_Profile;
}

class RegistryKey {
 public:
  RegistryKey(HKEY root, std::wstring_view path) {
    const std::wstring text(path);
    // KEY_QUERY_VALUE is all the readers need. A failed open leaves a null key, which callers must
    // test through get() before reading.
    if (RegOpenKeyExW(root, text.c_str(), 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  [[nodiscard]] HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::optional<std::uint32_t> read_dword(HKEY key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  // The type flag makes the call fail for a value of another type, so `value` is used only when a
  // real REG_DWORD filled it.
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// A REG_SZ, or a REG_EXPAND_SZ with its variables expanded.
std::optional<std::string> read_string(HKEY key, const wchar_t* name) {
  // RRF_RT_REG_SZ takes a REG_EXPAND_SZ too, expanded (RRF_NOEXPAND is not given).
  constexpr DWORD kTypes = RRF_RT_REG_SZ;
  // The value may change between the size query and the read: try again a few times.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name, kTypes, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // One spare character beyond the reported size: 10 bytes give 10 / 2 + 1 = 6 characters, so
    // the read is offered 12 bytes.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(key, nullptr, name, kTypes, nullptr, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    // RegGetValueW ends the text with a NUL; the size counts it.
    std::size_t length = size / sizeof(wchar_t);
    while (length > 0 && buffer[length - 1] == L'\0') --length;
    return narrow(std::wstring_view(buffer.data(), length));
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> known_folder_path(KnownFolder folder) {
  PWSTR found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder_id(folder), KF_FLAG_DEFAULT, nullptr, &found);
  // Takes the pointer before the result is checked, because the shell wants it freed after a
  // failure too. The returned path copies the text before `owned` goes away.
  const CoTaskMemPtr<wchar_t> owned(found);
  if (FAILED(result)) {
    return std::unexpected(std::error_code(static_cast<int>(result), std::system_category()));
  }
  return std::filesystem::path(found);
}

windows::InternetSettings read_internet_settings(std::wstring_view key) {
  const RegistryKey settings(HKEY_CURRENT_USER, key);
  if (settings.get() == nullptr) return {};
  return {
      .proxy_enable = read_dword(settings.get(), L"ProxyEnable"),
      .proxy_server = read_string(settings.get(), L"ProxyServer"),
      .proxy_override = read_string(settings.get(), L"ProxyOverride"),
  };
}

std::u16string preferred_ui_languages_buffer() {
  ULONG count = 0;
  ULONG length = 0;
  // With a null buffer the call only reports the length needed, in characters and including the
  // NULs.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) {
    return {};
  }
  std::wstring buffer(length, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) return {};
  // The second call rewrites `length`, so the buffer is cut to what was filled; the minimum keeps
  // resize from ever growing it.
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  return std::u16string(buffer.begin(), buffer.end());
}

}  // namespace vellico::platform::win32
