// Windows icons and our RGBA images, both ways, as pure functions: what GetIconInfo + GetDIBits
// deliver read as an image, and an image as the 32-bit colour bitmap CreateIconIndirect takes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace vellico::platform::windows {

// A Windows icon as GetIconInfo + GetDIBits deliver it at 32 bits per pixel.
struct WindowsIconBitmaps {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Colour bitmap, BGRA per pixel; absent for a monochrome icon.
  std::optional<std::vector<std::uint8_t>> color_bgra;
  // The AND mask, one byte per pixel (0 where the icon is opaque).
  std::vector<std::uint8_t> mask;
};

// BGRA → RGBA by swapping the first and third byte of every pixel. When every alpha byte of
// the colour bitmap is 0 (icons drawn before alpha channels existed), alpha comes from the
// mask: 255 where the mask byte is 0, 0 elsewhere, for as many pixels as both bitmaps have.
[[nodiscard]] std::expected<RgbaImage, std::string> convert_windows_icon(
    const WindowsIconBitmaps& icon);

// The colour bitmap of a top-down 32-bit DIB section for CreateIconIndirect: BGRA with
// straight (not premultiplied) alpha, rows from the top. Fails when the image's byte count is
// not width × height × 4.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> icon_bgra_from_rgba(
    const RgbaImage& image);

}  // namespace vellico::platform::windows
