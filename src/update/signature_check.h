// Checks a downloaded installer against the update's minisign signature: the configured
// public key and the signature text are both base64 of a minisign file; after the Ed25519
// checks the trusted comment may bind the signature to the announced version.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/error.h"
#include "update/minisign.h"

namespace vellico::update {

struct SignedVersionPolicy {
  std::string announced_version;  // the update record's `version`
  bool require_signed_version = false;
};

// Fed while the installer downloads, so the "ED" digest needs no second pass over the data.
// The check keeps the bytes it is fed and hands out only those, once verified: what is
// verified and what is installed cannot be two different buffers.
// Nothing fails early: every error comes out of finish(), in a fixed order (key text, key
// file, signature text, signature file, key id, signatures, version binding).
class SignatureCheck {
 public:
  SignatureCheck(std::string_view pubkey_setting, std::string_view signature_text);

  // Each chunk of the data, in order; kept, and hashed for an "ED" signature.
  void update(std::span<const std::uint8_t> chunk);

  // Verifies everything fed so far and, on success, gives it up. Call once.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> finish(
      const SignedVersionPolicy& policy);

 private:
  std::optional<Error> error_;
  minisign::PublicKey key_;
  minisign::Signature signature_;
  std::optional<minisign::Prehash> prehash_;
  std::vector<std::uint8_t> data_;
};

// One call over a complete buffer.
[[nodiscard]] std::expected<void, Error> verify_update_signature(std::span<const std::uint8_t> data,
                                                                 std::string_view pubkey_setting,
                                                                 std::string_view signature_text,
                                                                 const SignedVersionPolicy& policy);

// base64, then UTF-8: the text of a minisign key or signature file.
[[nodiscard]] std::expected<std::string, Error> decode_minisign_text(std::string_view base64_text);

// Both settings decoded and parsed, in that order (the fuzzing entry of the parsers).
[[nodiscard]] std::expected<std::pair<minisign::PublicKey, minisign::Signature>, Error>
parse_key_and_signature(std::string_view pubkey_setting, std::string_view signature_text);

// The version binding of a trusted comment (tab-separated fields, the first "version:" one).
[[nodiscard]] std::expected<void, Error> check_signed_version(std::string_view trusted_comment,
                                                              const SignedVersionPolicy& policy);

}  // namespace vellico::update
