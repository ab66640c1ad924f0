// JSON text to a value, keeping the document's key order and noting every key that an object
// repeats (the value then holds the last one), so readers can refuse duplicate fields.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::update {

struct ParsedJson {
  nlohmann::ordered_json value;
  std::vector<nlohmann::ordered_json::json_pointer> duplicate_keys;  // where each repeat was
};

// Fails with the JSON reader's message.
[[nodiscard]] std::expected<ParsedJson, std::string> parse_json(std::string_view text);

}  // namespace vellico::update
