// The one reading of JSON text (RFC 8259) that came from outside the process: page requests,
// update manifests, the cookie file. Nesting is bounded, so neither the reading nor what later
// walks the value (copies, serialization) can recurse deep enough to exhaust the stack.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::web::json {

// Arrays and objects nested deeper than this are refused. Nothing this program reads legitimately
// nests past a handful of levels, and 128 levels keep every recursive walk of the value far
// inside the smallest thread stack the process runs on.
inline constexpr std::size_t kMaxDepth = 128;

enum class ErrorKind {
  kSyntax,   // not JSON text, including text that is not UTF-8 and numbers that overflow
  kTooDeep,  // arrays and objects nested deeper than kMaxDepth
};

struct Error {
  ErrorKind kind;
  // The reader's message: the JSON library's own text for a syntax error.
  std::string message;
};

// Reads one JSON value that makes up the whole text. The value is built by the reader itself,
// one container at a time, so a refused text is never half-built past the limit.
[[nodiscard]] std::expected<nlohmann::json, Error> parse(std::string_view text);

// A document in its key order, with every key that an object repeats (the value keeps the last
// one), so a reader can refuse duplicate fields.
struct OrderedDocument {
  nlohmann::ordered_json value;
  std::vector<nlohmann::ordered_json::json_pointer> duplicate_keys;  // where each repeat was
};
[[nodiscard]] std::expected<OrderedDocument, Error> parse_ordered(std::string_view text);

// How an error message names a value it refuses: a scalar as its JSON text, an array or an
// object only by its type, so an error text never grows with (or walks) an outside value.
[[nodiscard]] std::string describe_for_error(const nlohmann::json& value);

}  // namespace vellico::web::json
