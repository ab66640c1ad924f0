// Update-signing keys in the minisign file formats: an Ed25519 key pair with an 8-byte key id,
// the public-key file, and the secret-key file, optionally sealed with a password (scrypt).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellico::release {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;

struct KeyPair {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> public_key{};
  std::array<std::uint8_t, kSecretKeyBytes> secret_key{};
};

// The scrypt cost stored in an encrypted secret-key file. The default is the cost the
// reference tool uses; tests pass a cheaper one to stay quick.
struct KdfCost {
  std::uint64_t opslimit = 33554432;    // 2^25
  std::uint64_t memlimit = 1073741824;  // 1 GiB
};

// A fresh key pair with a random key id. Aborts when the system has no randomness source.
[[nodiscard]] KeyPair generate_key_pair();

// The key id as the file comments write it: 16 upper-case hex digits, little-endian order.
[[nodiscard]] std::string key_id_hex(const KeyPair& keys);

// "untrusted comment: minisign public key <ID>\n<base64>\n".
[[nodiscard]] std::string public_key_file(const KeyPair& keys);

// The secret-key file. With a password the key is sealed: scrypt(password, random salt, cost)
// gives the keystream XORed over key id, secret key and checksum. Without one it is stored
// in the clear, as the reference tool's unencrypted keys are.
[[nodiscard]] std::string secret_key_file(const KeyPair& keys,
                                          std::optional<std::string_view> password,
                                          KdfCost cost = {});

// Reads a secret-key file written by us or by the reference tool. `ask_password` is called
// only when the key is sealed; returning nothing ends with an error. A wrong password shows
// up as a checksum mismatch.
[[nodiscard]] std::expected<KeyPair, std::string> read_secret_key_file(
    std::string_view text, const std::function<std::optional<std::string>()>& ask_password);

}  // namespace vellico::release
