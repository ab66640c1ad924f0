// Small text helpers shared by the update service's readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellico::update {

// Pieces between separators, empty ones included.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

}  // namespace vellico::update
