// Reading a window record from its JSON form. Every field may be omitted (it then takes its
// default); keys are the camel-case names or, for most fields, their hyphenated spelling.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/window_record.h"

namespace vellico::shell {

// Reads `json`, which must be an object. A key outside the accepted spellings makes the whole
// record invalid ("unknown field `key`"), as does a value of the wrong type, or one field given
// under two spellings.
[[nodiscard]] std::expected<WindowRecord, std::string> read_window_record(
    const nlohmann::json& json);

// Every accepted key spelling, in field order (camel case first, then the alternatives).
[[nodiscard]] std::vector<std::string_view> window_record_keys();

}  // namespace vellico::shell
