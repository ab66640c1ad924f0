// Helpers of the Win32 backend's tests: a scratch folder of the test's own, symbolic links,
// and registry keys that go when the test ends.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace vellico::platform::win32::testing {

// A new empty folder under the user's temporary directory, removed with its content when the
// object goes.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes `link` a symbolic link to the folder `target`. Under wine, whose CreateSymbolicLinkW
// reports success without making anything, the link is made on the host's file system, where
// wine shows it as a reparse point. False when neither way gives a reparse point.
[[nodiscard]] bool make_folder_link(const std::filesystem::path& target,
                                    const std::filesystem::path& link);
// Removes a link make_folder_link made, not what it points to; false when it is still there.
[[nodiscard]] bool remove_folder_link(const std::filesystem::path& link);

// A key under HKEY_CURRENT_USER\Software\VellicoTests, unique to this process, deleted with
// everything in it when the object goes.
class ScratchRegistryKey {
 public:
  ScratchRegistryKey();
  ScratchRegistryKey(const ScratchRegistryKey&) = delete;
  ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;
  ~ScratchRegistryKey();
  // The key's path relative to HKEY_CURRENT_USER.
  [[nodiscard]] const std::wstring& path() const { return path_; }
  [[nodiscard]] HKEY get() const { return key_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

}  // namespace vellico::platform::win32::testing
