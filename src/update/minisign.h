// minisign public-key and signature files, and their Ed25519 checks (libsodium).
//
// Public key file: an untrusted comment line, then base64 of "Ed" + key id (8) + key (32).
// Signature file: an untrusted comment line, base64 of algorithm (2) + key id (8) +
// signature (64), "trusted comment: " + text, then base64 of the global signature (64),
// which signs the signature bytes followed by the trusted comment. Algorithm "Ed" signs the
// data itself, "ED" its BLAKE2b-512 digest.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "update/error.h"

namespace vellico::update::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kDigestBytes = 64;  // BLAKE2b-512

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;
using SignatureBytes = std::array<std::uint8_t, kSignatureBytes>;
using Digest = std::array<std::uint8_t, kDigestBytes>;

enum class Algorithm : std::uint8_t {
  kEd,           // "Ed": Ed25519 over the data
  kPrehashedEd,  // "ED": Ed25519 over BLAKE2b-512(data)
};

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
};

struct Signature {
  Algorithm algorithm = Algorithm::kEd;
  KeyId key_id{};
  SignatureBytes signature{};
  std::string trusted_comment;
  SignatureBytes global_signature{};
};

// Both fail with kInvalidEncoding or kUnsupportedAlgorithm.
[[nodiscard]] std::expected<PublicKey, Error> parse_public_key(std::string_view file_text);
[[nodiscard]] std::expected<Signature, Error> parse_signature(std::string_view file_text);

// BLAKE2b-512 fed chunk by chunk, for "ED" signatures over data that arrives in pieces.
class Prehash {
 public:
  Prehash();
  void update(std::span<const std::uint8_t> chunk);
  // Ends the hash; the object must not be used afterwards.
  [[nodiscard]] Digest finish();

 private:
  alignas(64) std::array<unsigned char, 384> state_{};  // crypto_generichash_state
};

[[nodiscard]] Digest blake2b_512(std::span<const std::uint8_t> data);

// Key id, then the signature over `message` (the data for "Ed", its digest for "ED"), then
// the global signature. Fails with kKeyIdMismatch or kVerificationFailed.
[[nodiscard]] std::expected<void, Error> verify_message(const PublicKey& key,
                                                        const Signature& signature,
                                                        std::span<const std::uint8_t> message);

// Verifies over `data`, hashing it first when the signature is prehashed.
[[nodiscard]] std::expected<void, Error> verify(const PublicKey& key, const Signature& signature,
                                                std::span<const std::uint8_t> data);

}  // namespace vellico::update::minisign
