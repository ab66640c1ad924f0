// The `image` module: raw RGBA images the page hands to the host, kept in the calling web
// view's resource table (menu icons take them from there).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/module.h"
#include "bridge/resources.h"
#include "platform/image.h"

namespace vellico::services {

// An image in a resource table.
class ImageResource final : public bridge::Resource {
 public:
  explicit ImageResource(platform::RgbaImage image) : image_(std::move(image)) {}
  [[nodiscard]] const platform::RgbaImage& image() const { return image_; }

 private:
  platform::RgbaImage image_;
};

// The answer to `from_bytes` and `from_path`: the shell decodes no image files.
inline constexpr std::string_view kImageDecodingUnsupported =
    "decoding image files is not supported by the shell; pass raw RGBA pixels with their width "
    "and height instead";

// RGBA bytes as the page sends them: an array of integers from 0 to 255.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> parse_rgba_bytes(
    const nlohmann::json& value);

// `rgba` as an image of `width` x `height` pixels; a message naming both sizes when they
// disagree.
[[nodiscard]] std::expected<platform::RgbaImage, std::string> rgba_image(
    std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// The module's description: `new`, `rgba` and `size` over `resources`.
[[nodiscard]] std::shared_ptr<bridge::Module> make_image_module(
    std::shared_ptr<bridge::Resources> resources);

}  // namespace vellico::services
