// The executable's resources, read back the way the system and the shell read them: the version
// resource, the icon group 32512 and its images, the default window icon made from it, and the
// manifest's request for common controls 6.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/app_icon.h"
#include "platform/win32/wide.h"

namespace vellico::platform::win32 {
namespace {

std::vector<std::uint8_t> own_version_info() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_GT(length, 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<std::uint8_t> data(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) data.clear();
  return data;
}

std::string version_string(std::vector<std::uint8_t>& info, const wchar_t* name) {
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &chars) || chars == 0) return {};
  std::wstring text(static_cast<const wchar_t*>(value), chars);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return narrow(text);
}

TEST(Resources, VersionResourceNamesTheProduct) {
  auto info = own_version_info();
  ASSERT_FALSE(info.empty()) << "no version resource";
  EXPECT_EQ(version_string(info, L"CompanyName"), "vellico");
  EXPECT_EQ(version_string(info, L"FileDescription"), "Vellico");
  EXPECT_EQ(version_string(info, L"ProductName"), "Vellico");
  EXPECT_EQ(version_string(info, L"FileVersion"), VELLICO_VERSION);
  EXPECT_EQ(version_string(info, L"ProductVersion"), VELLICO_VERSION);
  void* value = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &size));
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (DWORD{VELLICO_VERSION_MAJOR} << 16) | VELLICO_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD{VELLICO_VERSION_PATCH} << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colors;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

TEST(Resources, IconGroupHoldsSixFullColourImages) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(kAppIconResource), RT_GROUP_ICON);
  ASSERT_NE(found, nullptr) << "no icon group " << kAppIconResource;
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(self, found)));
  ASSERT_NE(bytes, nullptr);
  const auto* header = reinterpret_cast<const GroupIconHeader*>(bytes);
  ASSERT_EQ(header->type, 1);  // icons, not cursors
  ASSERT_EQ(header->count, 6);
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(bytes + sizeof(GroupIconHeader));
  std::vector<int> sizes;
  for (int i = 0; i < header->count; ++i) {
    const int width = entries[i].width == 0 ? 256 : entries[i].width;
    const int height = entries[i].height == 0 ? 256 : entries[i].height;
    EXPECT_EQ(width, height);
    EXPECT_EQ(entries[i].bit_count, 32) << width;
    sizes.push_back(width);
    // The image itself: a 32-bit DIB, or for the largest size a PNG with an alpha channel (the
    // compressed form the system reads since Vista).
    HRSRC image = FindResourceW(self, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
    ASSERT_NE(image, nullptr) << width;
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(self, image)));
    const DWORD length = SizeofResource(self, image);
    ASSERT_GE(length, 40u) << width;
    if (std::memcmp(data, "\x89PNG", 4) == 0) {
      EXPECT_EQ(width, 256);
      EXPECT_EQ(data[24], 8) << "bits per channel";  // IHDR: bit depth, then colour type
      EXPECT_EQ(data[25], 6) << "RGBA";
    } else {
      BITMAPINFOHEADER bitmap;
      std::memcpy(&bitmap, data, sizeof(bitmap));
      EXPECT_EQ(bitmap.biBitCount, 32) << width;
      EXPECT_EQ(bitmap.biWidth, width);
      EXPECT_EQ(bitmap.biHeight, 2 * width);  // colour and mask
      HICON icon = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(kAppIconResource),
                                                 IMAGE_ICON, width, width, LR_DEFAULTCOLOR));
      EXPECT_NE(icon, nullptr) << width;
      if (icon != nullptr) DestroyIcon(icon);
    }
  }
  std::ranges::sort(sizes);
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST(Resources, DefaultWindowIconIsTheLargeSystemIconInRgba) {
  const auto image = application_icon();
  ASSERT_TRUE(image) << image.error();
  const int expected = GetSystemMetrics(SM_CXICON) < 1 ? 32 : GetSystemMetrics(SM_CXICON);
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(expected));
  EXPECT_EQ(image->height, static_cast<std::uint32_t>(expected));
  ASSERT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
  // The icon has an alpha channel of its own: some pixels opaque, some not.
  bool opaque = false;
  bool clear = false;
  for (std::size_t i = 3; i < image->rgba.size(); i += 4) {
    opaque = opaque || image->rgba[i] == 255;
    clear = clear || image->rgba[i] == 0;
  }
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(clear);
}

TEST(Resources, ManifestBringsCommonControlsSix) {
  // The manifest makes the loader take comctl32 from the side-by-side assembly of common
  // controls 6 instead of the system folder's version 5 (whose DllGetVersion some systems
  // report either way, so the module's own location is what tells).
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(controls, path, MAX_PATH), 0u);
  std::string where = narrow(path);
  std::ranges::transform(where, where.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  EXPECT_NE(where.find("microsoft.windows.common-controls_"), std::string::npos) << where;
  EXPECT_NE(where.find("_6.0."), std::string::npos) << where;
  EXPECT_NE(GetProcAddress(controls, "TaskDialogIndirect"), nullptr);
  FreeLibrary(controls);
}

}  // namespace
}  // namespace vellico::platform::win32
