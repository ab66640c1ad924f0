/*
 * Decodes the embedded PNG into the default window icon; a failed decode yields nothing.
 */
#include "shell/window_icon.h"

namespace vellico::shell {

std::optional<platform::RgbaImage> default_window_icon() {
  auto decoded = platform::decode_png(embedded_icon_png());
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace vellico::shell
