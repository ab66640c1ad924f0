/*
 * Converts between Windows icon bitmaps and RGBA images by swapping the red and blue bytes, in
 * either direction. Reading an icon may rebuild alpha from the mask; writing one checks the byte
 * count first and keeps alpha as it is.
 */
#include "platform/windows/icon.h"

#include <algorithm>
#include <utility>

namespace vellico::platform::windows {

std::expected<RgbaImage, std::string> convert_windows_icon(
    const WindowsIconBitmaps& icon) {
  if (!icon.color_bgra) return std::unexpected("monochrome icons are not supported");
  RgbaImage image{icon.width, icon.height, *icon.color_bgra};
  auto& px = image.rgba;
  const std::size_t pixels = px.size() / 4;
  bool any_alpha = false;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::swap(px[i * 4], px[i * 4 + 2]);
    any_alpha = any_alpha || px[i * 4 + 3] != 0;
  }
  // A single non-zero alpha byte keeps the bitmap's own alpha, and the mask is then ignored.
  if (!any_alpha) {
    const std::size_t both = std::min(pixels, icon.mask.size());
    for (std::size_t i = 0; i < both; ++i) {
      px[i * 4 + 3] = icon.mask[i] == 0 ? 255 : 0;
    }
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> icon_bgra_from_rgba(
    const RgbaImage& image) {
  // Widening first avoids a 32-bit wrap: 65536 × 65536 would otherwise come out as 0.
  const auto expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return std::unexpected("the image's size does not match its width and height");
  }
  std::vector<std::uint8_t> bgra = image.rgba;
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

}  // namespace vellico::platform::windows
