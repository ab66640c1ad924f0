#include "bridge/callback_script.h"

#include <fmt/format.h>

namespace vellico::bridge {

std::string callback_data_expression(std::string_view json, std::size_t max_script_string) {
  if (json.size() <= kJsonParseThreshold || !(json.front() == '{' || json.front() == '[')) {
    return std::string(json);
  }
  // JSON.parse('<json with \ and ' escaped>'): count first so the limit is checked before
  // anything is built.
  constexpr std::string_view kOpen = "JSON.parse('";
  constexpr std::string_view kClose = "')";
  std::size_t escapes = 0;
  for (char c : json) escapes += (c == '\\' || c == '\'') ? 1 : 0;
  const std::size_t length = kOpen.size() + json.size() + escapes + kClose.size();
  if (length >= max_script_string) return std::string(json);

  std::string out;
  out.reserve(length);
  out.append(kOpen);
  for (char c : json) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.append(kClose);
  return out;
}

std::string callback_script(std::uint32_t callback, std::string_view expression) {
  constexpr std::string_view kHead = "window.__BRIDGE_INTERNALS__.runCallback(";
  std::string out;
  out.reserve(kHead.size() + 12 + expression.size() + 1);
  out.append(kHead);
  out.append(fmt::format_int(callback).str());
  out.append(", ");
  out.append(expression);
  out.push_back(')');
  return out;
}

std::string json_callback_script(std::uint32_t callback, std::string_view json) {
  // Below the threshold the text goes in unchanged: skip the intermediate copy.
  if (json.size() <= kJsonParseThreshold) return callback_script(callback, json);
  return callback_script(callback, callback_data_expression(json));
}

std::string bytes_as_json_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 + bytes.size() * 4);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.append(fmt::format_int(bytes[i]).c_str());
  }
  out.push_back(']');
  return out;
}

std::string fetch_parked_script(std::uint32_t callback, std::uint32_t data_id) {
  return fmt::format(
      "window.__BRIDGE_INTERNALS__.invoke('{}', null, {{ headers: {{ '{}': '{}' }} }})"
      ".then((response) => window.__BRIDGE_INTERNALS__.runCallback({}, response))"
      ".catch(console.error)",
      kChannelFetchCommand, kChannelIdHeader, data_id, callback);
}

}  // namespace vellico::bridge
