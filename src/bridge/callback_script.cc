#include "bridge/callback_script.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vellico::bridge {

namespace {

constexpr std::string_view kRunCallback = "window.__BRIDGE_INTERNALS__.runCallback(";
constexpr std::string_view kRunCallbacksInDocument =
    "window.__BRIDGE_INTERNALS__.runCallbacksInDocument([";

// Appends what `write(char* first)` writes (at most `capacity` bytes; it returns one past the
// last byte it wrote). The string grows once and the new bytes are not zero-filled first: for a
// result of many megabytes that would be a second pass over memory the engine is waiting for.
template <class Write>
void append_written(std::string& out, std::size_t capacity, Write write) {
  const std::size_t base = out.size();
  out.resize_and_overwrite(base + capacity, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(write(data + base) - data);
  });
}

// The JSON.parse embedding escapes two bytes: the backslash and the single quote.
constexpr bool needs_escape(char c) {
  return c == '\\' || c == '\'';
}

char* put_escaped(char* p, char c) {
  if (needs_escape(c)) *p++ = '\\';
  *p++ = c;
  return p;
}

// The high bit of each byte of `word` that is a backslash or a single quote, and no other bit.
constexpr std::uint64_t escape_mask(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101U;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FU;
  // High bit set exactly where a byte of `x` is zero (no carries between bytes).
  auto zero_bytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
  return zero_bytes(word ^ (kOnes * '\\')) | zero_bytes(word ^ (kOnes * '\''));
}

std::size_t count_escapes(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    count += static_cast<std::size_t>(std::popcount(escape_mask(word)));
  }
  for (; i < text.size(); ++i) count += needs_escape(text[i]) ? 1 : 0;
  return count;
}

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
  const std::size_t escapes = count_escapes(json);
  const std::size_t length = kOpen.size() + json.size() + escapes + kClose.size();
  if (length >= max_script_string) {
    out.append(json);
    return;
  }
  append_written(out, length, [&](char* p) {
    p = std::ranges::copy(kOpen, p).out;
    // OPTIMIZATION: eight bytes at a time; a word without a quote or backslash is copied whole.
    const char* from = json.data();
    const char* const end = from + json.size();
    for (; end - from >= 8; from += 8) {
      std::uint64_t word;
      std::memcpy(&word, from, 8);
      if (escape_mask(word) == 0) {
        std::memcpy(p, from, 8);
        p += 8;
        continue;
      }
      for (int i = 0; i < 8; ++i) p = put_escaped(p, from[i]);
    }
    for (; from != end; ++from) p = put_escaped(p, *from);
    return std::ranges::copy(kClose, p).out;
  });
}

// The decimal text of every byte value, for writing byte arrays without a conversion per byte.
struct ByteDigits {
  std::array<std::array<char, 3>, 256> text{};
  std::array<std::uint8_t, 256> length{};
  constexpr ByteDigits() {
    for (unsigned v = 0; v < 256; ++v) {
      if (v >= 100) {
        text[v] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                   static_cast<char>('0' + v % 10)};
        length[v] = 3;
      } else if (v >= 10) {
        text[v] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), 0};
        length[v] = 2;
      } else {
        text[v] = {static_cast<char>('0' + v), 0, 0};
        length[v] = 1;
      }
    }
  }
};
constexpr ByteDigits kByteDigits;

// Appends `bytes` as a JSON array of numbers, sized first and written in one pass.
void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
  std::size_t length = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
  for (std::uint8_t b : bytes) length += kByteDigits.length[b];
  // Two bytes of slack: the last number may be copied as three bytes although it has one.
  append_written(out, length + 2, [&](char* p) {
    *p++ = '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) *p++ = ',';
      const std::uint8_t b = bytes[i];
      // Three bytes are always copied; the length says how many of them count.
      std::memcpy(p, kByteDigits.text[b].data(), 3);
      p += kByteDigits.length[b];
    }
    *p++ = ']';
    return p;
  });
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
  out.append(kRunCallback).append(fmt::format_int(callback).c_str()).append(", ");
  out.append(expression);
  out.push_back(')');
  return out;
}

std::string document_callbacks_script(std::string_view document_id,
                                      std::span<const CallbackAnswer> answers) {
  // The id comes from the page: written as a JSON string it cannot end the literal.
  const std::string id = lossy_json_string(document_id);
  std::size_t size = kRunCallbacksInDocument.size() + id.size() + 2;
  for (const auto& answer : answers) size += 12 + answer.data.size();
  std::string out;
  out.reserve(size);
  out.append(kRunCallbacksInDocument).append(id);
  for (const auto& answer : answers) {
    out.push_back(',');
    out.append(fmt::format_int(answer.callback).c_str()).push_back(',');
    out.append(answer.data);
  }
  out.append("])");
  return out;
}

std::string bytes_as_json_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_byte_array(out, bytes);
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
