/*
 * Turns the executable's icon resource into plain pixel bytes through GDI. application_icon loads
 * the icon at the size icon_metric gives, splits it into colour and mask bitmaps, and has
 * read_pixels copy each into a vector. The GDI objects are released before convert_windows_icon
 * builds the result, as it needs only the copies.
 */
#include "platform/win32/app_icon.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/windows/icon.h"

namespace vellico::platform::win32 {
namespace {

int icon_metric(int index) {
  const int value = GetSystemMetrics(index);
  return value < 1 ? 32 : value;
}

// The pixels of `bitmap` as a top-down 32-bit DIB of `width` x `height`.
std::optional<std::vector<std::uint8_t>> read_pixels(HDC dc, HBITMAP bitmap, int width,
                                                     int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding, so a 32 x 32 icon takes 32 * 32 * 4 = 4096 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 4);
  const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                             DIB_RGB_COLORS);
  if (rows != height) return std::nullopt;
  return pixels;
}

}  // namespace

std::expected<RgbaImage, std::string> application_icon() {
  const int width = icon_metric(SM_CXICON);
  const int height = icon_metric(SM_CYICON);
  auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                             MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, width,
                                             height, LR_DEFAULTCOLOR));
  if (icon == nullptr) return std::unexpected(system_message(GetLastError()));
  ICONINFO info{};
  const bool have_info = GetIconInfo(icon, &info) != FALSE;
  // GetIconInfo made its own copies of the bitmaps, so the icon can go now; those copies must be
  // deleted below.
  DestroyIcon(icon);
  if (!have_info) return std::unexpected(system_message(GetLastError()));

  HDC dc = GetDC(nullptr);
  windows::WindowsIconBitmaps bitmaps{static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height), std::nullopt, {}};
  bool read = true;
  // A black-and-white icon has no colour bitmap: color_bgra then stays empty, which does not count
  // as a failed read.
  if (info.hbmColor != nullptr) {
    bitmaps.color_bgra = read_pixels(dc, info.hbmColor, width, height);
    read = bitmaps.color_bgra.has_value();
  }
  if (read && info.hbmMask != nullptr) {
    // The AND mask read as 32-bit pixels: one byte per pixel is enough (0 or 0xFF).
    if (auto mask = read_pixels(dc, info.hbmMask, width, height)) {
      bitmaps.mask.reserve(mask->size() / 4);
      // Black and white pixels repeat one value in blue, green and red, so the first byte of each
      // four suffices: 4096 bytes give 1024 entries.
      for (std::size_t i = 0; i < mask->size(); i += 4) bitmaps.mask.push_back((*mask)[i]);
    }
  }
  // A failed colour read is only noted in `read` until here, so that it too passes through these
  // releases.
  ReleaseDC(nullptr, dc);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (!read) return std::unexpected("the icon's colour bitmap cannot be read");
  return windows::convert_windows_icon(bitmaps);
}

}  // namespace vellico::platform::win32
