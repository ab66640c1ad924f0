// What the window and webview modules share: the label a command addresses, and physical
// positions and sizes as the page receives them, members in the page API's order.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "bridge/responder.h"
#include "platform/window.h"

namespace vellico::services {

// The `label` argument: missing or empty means `own`, the caller's own window or web view.
inline std::expected<std::string, std::string> addressed_label(const bridge::Invocation& inv,
                                                               std::string_view own) {
  auto label = bridge::Args(inv).optional<std::string>("label");
  if (!label) return std::unexpected(std::move(label.error()));
  if (!*label || (*label)->empty()) return std::string(own);
  return std::move(**label);
}

inline nlohmann::ordered_json position_json(const platform::PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

inline nlohmann::ordered_json size_json(const platform::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

// Answers `value` with its members in their order (a text that is not UTF-8 is replaced).
inline void resolve_ordered(const bridge::Resolver& resolver, const nlohmann::ordered_json& value) {
  resolver.resolve_json_text(
      value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace vellico::services
