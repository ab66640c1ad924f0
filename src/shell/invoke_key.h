// The per-launch invoke key: every bridge request carries it, and only the page's bootstrap
// script knows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vellico::shell {

inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;  // Z85: 5 characters per 4 bytes

// The key for `bytes`: their Z85 text.
[[nodiscard]] std::string invoke_key_from_bytes(
    const std::array<std::uint8_t, kInvokeKeyBytes>& bytes);

// A fresh key from the operating system's cryptographic generator.
[[nodiscard]] std::string make_invoke_key();

}  // namespace vellico::shell
