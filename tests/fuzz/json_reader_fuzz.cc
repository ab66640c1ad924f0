// The bounded JSON reading against the library's own: within the nesting limit both accept
// the same texts and build the same value; past it the text is refused as too deep.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "web/json/reader.h"

namespace {

// The deepest nesting of `value`, walked without recursion.
std::size_t depth_of(const nlohmann::ordered_json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *node) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse(text);
  auto ordered = parse_ordered(text);
  if (value.has_value() != ordered.has_value()) std::abort();
  if (!value && value.error().kind != ordered.error().kind) std::abort();
  if (!value && value.error().message.empty()) std::abort();

  auto reference = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value) {
    if (reference.is_discarded() || ordered->value != reference) std::abort();
    if (*value != nlohmann::json::parse(text)) std::abort();
    if (depth_of(ordered->value) > kMaxDepth) std::abort();
  } else if (value.error().kind == ErrorKind::kSyntax) {
    if (!reference.is_discarded()) std::abort();
  } else if (!reference.is_discarded() && depth_of(reference) <= kMaxDepth) {
    std::abort();
  }
  // Error texts never grow with a structured value.
  if (value && value->is_structured() && describe_for_error(*value).size() > 6) std::abort();
  return 0;
}
