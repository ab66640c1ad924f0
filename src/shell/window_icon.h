// The default window icon: the application's own icon as an RGBA image.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/windows/icon.h"

namespace vellico::shell {

// The Windows icon conversion is the Windows layer's.
using platform::windows::convert_windows_icon;
using platform::windows::WindowsIconBitmaps;

// The application icon embedded in the executable at build time (icons/128x128.png).
[[nodiscard]] std::span<const std::uint8_t> embedded_icon_png();

// The default window icon, or nothing when it cannot be decoded: the shell then starts
// without one.
[[nodiscard]] std::optional<platform::RgbaImage> default_window_icon();

}  // namespace vellico::shell
