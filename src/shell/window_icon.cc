#include "shell/window_icon.h"

#include <algorithm>

namespace vellico::shell {

std::expected<platform::RgbaImage, std::string> convert_windows_icon(
    const WindowsIconBitmaps& icon) {
  if (!icon.color_bgra) return std::unexpected("monochrome icons are not supported");
  platform::RgbaImage image{icon.width, icon.height, *icon.color_bgra};
  auto& px = image.rgba;
  const std::size_t pixels = px.size() / 4;
  bool any_alpha = false;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::swap(px[i * 4], px[i * 4 + 2]);
    any_alpha = any_alpha || px[i * 4 + 3] != 0;
  }
  if (!any_alpha) {
    const std::size_t both = std::min(pixels, icon.mask.size());
    for (std::size_t i = 0; i < both; ++i) {
      px[i * 4 + 3] = icon.mask[i] == 0 ? 255 : 0;
    }
  }
  return image;
}

std::optional<platform::RgbaImage> default_window_icon() {
  auto decoded = platform::decode_png(embedded_icon_png());
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace vellico::shell
