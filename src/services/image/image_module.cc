/*
 * Lets a page store raw RGBA pixels in the host and read them back by resource id. `new` checks
 * the bytes, then their number against the dimensions, and only then adds the image to the calling
 * web view's table. The reading commands look the id up in the table under the caller's own label.
 * The commands share one Resources object, kept alive by the pointer each of them captures.
 */
#include "services/image/image_module.h"

#include <fmt/core.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "bridge/args.h"

namespace vellico::services {
namespace {

// The image `rid` of the calling web view.
std::expected<std::shared_ptr<ImageResource>, std::string> find_image(
    bridge::Resources& resources, const bridge::Invocation& inv) {
  auto rid = bridge::Args(inv).required<bridge::ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  return resources.webview(inv.caller.webview_label)->get<ImageResource>(*rid);
}

}  // namespace

// 0 and 255 pass; -1, 256 and 1.0 are refused, and the first bad element ends the parse with its
// text in the message. An unsigned number too large for int64 turns negative in the conversion and
// fails the same test. An empty array gives an empty vector.
std::expected<std::vector<std::uint8_t>, std::string> parse_rgba_bytes(
    const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(std::string("expected an array of bytes"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    // Integers only: the JSON library would turn 1.5 into 1 and true into 1.
    const bool byte = item.is_number_integer() && item.get<std::int64_t>() >= 0 &&
                      item.get<std::int64_t>() <= std::numeric_limits<std::uint8_t>::max();
    if (!byte) return std::unexpected(fmt::format("`{}` is not a byte", item.dump()));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return bytes;
}

// A 2x3 image needs 2 * 3 * 4 = 24 bytes. A zero width or height needs none, so it is accepted
// with empty data.
std::expected<platform::RgbaImage, std::string> rgba_image(std::vector<std::uint8_t> rgba,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  // Four bytes a pixel, no padding; the product of two u32 fits in u64.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return std::unexpected(fmt::format("the image's RGBA data has {} bytes; {}x{} pixels need {}",
                                       rgba.size(), width, height, expected));
  }
  return platform::RgbaImage{.width = width, .height = height, .rgba = std::move(rgba)};
}

std::shared_ptr<bridge::Module> make_image_module(std::shared_ptr<bridge::Resources> resources) {
  bridge::CommandModule::Table commands;
  // Each failed step returns straight after its reject, so the invocation gets one answer and
  // nothing is stored. On success the page receives what add() returns for the new entry.
  commands.emplace("new", [resources](bridge::Invocation inv) {
    const bridge::Args args(inv);
    auto rgba = args.required_with("rgba", parse_rgba_bytes);
    if (!rgba) return inv.resolver.reject(rgba.error());
    auto width = args.required<std::uint32_t>("width");
    if (!width) return inv.resolver.reject(width.error());
    auto height = args.required<std::uint32_t>("height");
    if (!height) return inv.resolver.reject(height.error());
    auto pixels = rgba_image(std::move(*rgba), *width, *height);
    if (!pixels) return inv.resolver.reject(pixels.error());
    auto image = std::make_shared<ImageResource>(std::move(*pixels));
    inv.resolver.resolve(resources->webview(inv.caller.webview_label)->add(std::move(image)));
  });
  commands.emplace("rgba", [resources](bridge::Invocation inv) {
    auto image = find_image(*resources, inv);
    if (!image) return inv.resolver.reject(image.error());
    inv.resolver.resolve_bytes((*image)->image().rgba);
  });
  commands.emplace("size", [resources](bridge::Invocation inv) {
    auto image = find_image(*resources, inv);
    if (!image) return inv.resolver.reject(image.error());
    const auto& pixels = (*image)->image();
    // The ordered type keeps `width` before `height`; the default json type would sort the keys
    // and put `height` first.
    inv.resolver.resolve_json_text(
        nlohmann::ordered_json{{"width", pixels.width}, {"height", pixels.height}}.dump());
  });
  // Both names are registered so that a page calling them is told what to pass instead.
  for (const char* name : {"from_bytes", "from_path"}) {
    commands.emplace(
        name, [](bridge::Invocation inv) { inv.resolver.reject(kImageDecodingUnsupported); });
  }
  return std::make_shared<bridge::CommandModule>("image", std::move(commands));
}

}  // namespace vellico::services
