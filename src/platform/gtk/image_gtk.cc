// PNG decoding through GdkPixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/image.h"

namespace vellico::platform {

// The whole PNG goes through the loader in one write, and the pixels are then copied out, so the
// result needs neither the span nor the loader. Rows are packed without padding: a 2 by 3 image
// gives 2 * 3 * 4 = 24 bytes.
std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  const auto loader =
      gtk::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) {
    std::string message = error != nullptr ? error->message : "no PNG loader";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
  // After a failed write `error` is already set, and GLib does not allow a second error to be
  // stored over it, so close then gets null.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (!written || !closed) {
    std::string message = error != nullptr ? error->message : "cannot decode PNG";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr) return std::unexpected("cannot decode PNG");

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Rows are found by the stride, since GdkPixbuf may pad a row beyond width * channels bytes.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      // A pixel without alpha becomes opaque: 10, 20, 30 is stored as 10, 20, 30, 255.
      image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
    }
  }
  return image;
}

}  // namespace vellico::platform
