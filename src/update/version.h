// Version texts as the update service reads them: leading "v" characters are not part of
// the version, and what remains is a Semantic Versioning 2.0 text.
#pragma once

#include <string_view>

namespace vellico::update {

// `text` without its leading "v" characters.
[[nodiscard]] std::string_view strip_v(std::string_view text);

// True when both texts name the same version: when both are semantic versions once their
// "v" prefix is gone, equal as versions (build metadata included); otherwise equal as written.
[[nodiscard]] bool same_version(std::string_view a, std::string_view b);

}  // namespace vellico::update
