// The default window icon: the application's own icon as an RGBA image.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image.h"

namespace vellico::shell {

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
[[nodiscard]] std::expected<platform::RgbaImage, std::string> convert_windows_icon(
    const WindowsIconBitmaps& icon);

// The application icon embedded in the executable at build time (icons/128x128.png).
[[nodiscard]] std::span<const std::uint8_t> embedded_icon_png();

// The default window icon, or nothing when it cannot be decoded: the shell then starts
// without one.
[[nodiscard]] std::optional<platform::RgbaImage> default_window_icon();

}  // namespace vellico::shell
