// The user's preferred UI languages as GetUserPreferredUILanguages(MUI_LANGUAGE_NAME) reports
// them, read without Windows headers so the reading is tested on every host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellico::platform::windows {

// The buffer GetUserPreferredUILanguages fills: names separated by NULs (empty pieces
// skipped), converted to UTF-8.
[[nodiscard]] std::vector<std::string> split_ui_language_buffer(std::u16string_view buffer);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

}  // namespace vellico::platform::windows
