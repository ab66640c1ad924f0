// Decoded images as the platform takes them (window icons).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vellico::platform {

// 8-bit RGBA, rows top to bottom, no padding: rgba.size() == width * height * 4.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const RgbaImage&) const = default;
};

// Decodes a PNG file's bytes. Implemented by the backend (GdkPixbuf on Linux).
[[nodiscard]] std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png);

}  // namespace vellico::platform
