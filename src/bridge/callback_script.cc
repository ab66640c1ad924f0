#include "bridge/callback_script.h"

#include <fmt/format.h>

#include <algorithm>

namespace vellico::bridge {

namespace {

constexpr std::string_view kRunCallback = "window.__BRIDGE_INTERNALS__.runCallback(";

// Appends the data expression for `json` to `out`.
void append_data_expression(std::string& out, std::string_view json,
                            std::size_t max_script_string) {
  if (json.size() <= kJsonParseThreshold || !(json.front() == '{' || json.front() == '[')) {
    out.append(json);
    return;
  }
  // JSON.parse('<json with \ and ' escaped>'): count first so the limit is checked before
  // anything is built.
  constexpr std::string_view kOpen = "JSON.parse('";
  constexpr std::string_view kClose = "')";
  const auto escapes = static_cast<std::size_t>(
      std::ranges::count_if(json, [](char c) { return c == '\\' || c == '\''; }));
  const std::size_t length = kOpen.size() + json.size() + escapes + kClose.size();
  if (length >= max_script_string) {
    out.append(json);
    return;
  }
  // Written into place: one allocation, no per-byte size checks.
  const std::size_t base = out.size();
  out.resize(base + length);
  char* p = std::ranges::copy(kOpen, out.data() + base).out;
  for (char c : json) {
    if (c == '\\' || c == '\'') *p++ = '\\';
    *p++ = c;
  }
  std::ranges::copy(kClose, p);
}

void append_head(std::string& out, std::uint32_t callback) {
  out.append(kRunCallback);
  out.append(fmt::format_int(callback).c_str());
  out.append(", ");
}

}  // namespace

std::string callback_data_expression(std::string_view json, std::size_t max_script_string) {
  std::string out;
  append_data_expression(out, json, max_script_string);
  return out;
}

std::string callback_script(std::uint32_t callback, std::string_view expression) {
  std::string out;
  out.reserve(kRunCallback.size() + 12 + expression.size() + 1);
  append_head(out, callback);
  out.append(expression);
  out.push_back(')');
  return out;
}

std::string json_callback_script(std::uint32_t callback, std::string_view json) {
  std::string out;
  out.reserve(kRunCallback.size() + 12 + json.size() + 1);
  append_head(out, callback);
  append_data_expression(out, json, kMaxScriptStringBytes);
  out.push_back(')');
  return out;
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

std::string fetch_parked_script(std::uint32_t callback, std::uint32_t data_id,
                                std::optional<std::uint64_t> index) {
  const std::string data =
      index ? fmt::format("{{ message: response, index: {} }}", *index) : "response";
  return fmt::format(
      "window.__BRIDGE_INTERNALS__.invoke('{}', null, {{ headers: {{ '{}': '{}' }} }})"
      ".then((response) => window.__BRIDGE_INTERNALS__.runCallback({}, {}))"
      ".catch(console.error)",
      kChannelFetchCommand, kChannelIdHeader, data_id, callback, data);
}

}  // namespace vellico::bridge
