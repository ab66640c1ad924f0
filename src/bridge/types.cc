#include "bridge/types.h"

#include <algorithm>

namespace vellico::bridge {
namespace {

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

std::optional<std::string_view> find_header(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string_view name) {
  for (const auto& [key, value] : entries) {
    if (equal_ascii_case_insensitive(key, name)) return value;
  }
  return std::nullopt;
}

CommandName split_command_name(std::string_view full) {
  if (!full.starts_with(kPluginPrefix)) return {.command = full};
  std::string_view rest = full.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {.module = rest, .command = {}, .is_plugin = true};
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return {.module = rest.substr(0, bar), .command = command, .is_plugin = true};
}

ErrorAnswer error_message(std::string_view message) {
  // Messages may quote what the page sent; bytes that are not UTF-8 become U+FFFD rather than
  // losing the answer.
  return ErrorAnswer{nlohmann::json(std::string(message))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace vellico::bridge
