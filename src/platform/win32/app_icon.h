// The application's own icon, read from the executable's icon group.
#pragma once

#include <expected>
#include <string>

#include "platform/image.h"

namespace vellico::platform::win32 {

// The icon group the executable carries (resources/app.rc.in).
inline constexpr int kAppIconResource = 32512;

// The executable's icon group at the system's large-icon size (SM_CXICON x SM_CYICON; a metric
// below 1 counts as 32), as an RGBA image. Fails when the group is missing or the icon cannot be
// read; the shell then starts without a default window icon.
[[nodiscard]] std::expected<RgbaImage, std::string> application_icon();

}  // namespace vellico::platform::win32
