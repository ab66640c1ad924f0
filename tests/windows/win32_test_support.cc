#include "tests/windows/win32_test_support.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <memory>

namespace vellico::platform::win32::testing {
namespace {

std::wstring unique_name(std::wstring_view prefix) {
  static int counter = 0;
  return fmt::format(L"{}-{}-{}-{}", prefix, GetCurrentProcessId(), GetTickCount64(), ++counter);
}

bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// wine's own export that gives the host path of a Windows path; null outside wine.
using UnixFileName = char*(__cdecl*)(const wchar_t*);
UnixFileName wine_unix_file_name() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

std::string host_path(UnixFileName convert, const std::filesystem::path& path) {
  char* converted = convert(path.c_str());
  if (converted == nullptr) return {};
  std::string out(converted);
  HeapFree(GetProcessHeap(), 0, converted);
  return out;
}

// Starts a host program (/bin/ln, /bin/rm) under wine, which starts host programs given by their
// Z: path. Its process handle cannot be waited for: callers wait for its effect.
bool run_host(const wchar_t* program, const std::wstring& arguments) {
  std::wstring command = fmt::format(L"Z:\\bin\\{} {}", program, arguments);
  const std::wstring file = fmt::format(L"Z:\\bin\\{}", program);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(file.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Waits up to ten seconds for `done` to hold.
template <typename Condition>
bool eventually(Condition done) {
  constexpr int kPolls = 100;
  constexpr DWORD kPollMs = 100;
  for (int i = 0; i < kPolls; ++i) {
    if (done()) return true;
    Sleep(kPollMs);
  }
  return done();
}

std::wstring quoted(const std::string& host_path) {
  return L"\"" + std::filesystem::path(host_path).wstring() + L"\"";
}

}  // namespace

ScratchDir::ScratchDir() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  EXPECT_GT(length, 0u);
  path_ = std::filesystem::path(std::wstring(temp, length)) / unique_name(L"vellico-test");
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (auto convert = wine_unix_file_name()) {
    const std::string host_target = host_path(convert, target);
    const std::string host_link = host_path(convert, link);
    if (!host_target.empty() && !host_link.empty()) {
      run_host(L"ln", L"-s " + quoted(host_target) + L" " + quoted(host_link));
      return eventually([&] { return is_reparse_point(link); });
    }
  } else {
    CreateSymbolicLinkW(
        link.c_str(), target.c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  }
  return is_reparse_point(link);
}

bool remove_folder_link(const std::filesystem::path& link) {
  if (auto convert = wine_unix_file_name()) {
    // wine removes neither with RemoveDirectoryW nor with DeleteFileW a link made on the host.
    const std::string host_link = host_path(convert, link);
    if (!host_link.empty()) run_host(L"rm", L"-f " + quoted(host_link));
  } else {
    RemoveDirectoryW(link.c_str());
  }
  return eventually([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

ScratchRegistryKey::ScratchRegistryKey()
    : path_(L"Software\\VellicoTests\\" + unique_name(L"key")) {
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  EXPECT_EQ(status, ERROR_SUCCESS);
}

ScratchRegistryKey::~ScratchRegistryKey() {
  if (key_ != nullptr) RegCloseKey(key_);
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  // The common parent goes once no other test process holds a key in it.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VellicoTests");
}

}  // namespace vellico::platform::win32::testing
