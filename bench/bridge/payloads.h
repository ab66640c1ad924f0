// The payloads both benchmark executables answer with, so the bridge and the bare baseline
// move exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellico::bench {

// A JSON array of small objects, `size` bytes or a few bytes more. The strings hold a backslash
// and a single quote, as file paths and text do, so the JSON.parse embedding has escaping to do.
inline std::string json_payload(std::size_t size) {
  static constexpr std::string_view kItem = R"({"path":"C:\\Users\\it's","size":123456,"ok":true})";
  std::string json;
  json.reserve(size + kItem.size() + 2);
  json += '[';
  while (json.size() + 1 < size) {
    if (json.size() > 1) json += ',';
    json += kItem;
  }
  json += ']';
  return json;
}

// `size` bytes of a fixed pattern.
inline std::vector<std::uint8_t> raw_payload(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31U);
  return bytes;
}

}  // namespace vellico::bench
