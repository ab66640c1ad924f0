// Small text helpers shared by the update service's readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellico::update {

// Pieces between separators, empty ones included.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace vellico::update
