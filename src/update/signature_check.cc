/*
 * Checks installer bytes against a signature in two ways: a class that is fed chunks and hands the
 * bytes back once verified, and a one-shot function over a complete buffer. Both parse the key and
 * signature through the same helper, verify the signature, and only then compare the trusted
 * comment with the announced version.
 */
#include "update/signature_check.h"

#include "update/text.h"
#include "web/base64/base64.h"
#include "web/semver/semver.h"
#include "web/url/unicode.h"

namespace vellico::update {
namespace {

constexpr std::string_view kVersionField = "version:";

// Both texts name the same version: equal as semantic versions (build metadata included)
// once leading "v" characters are gone, or, when either is not one, equal as written.
bool same_version(std::string_view a, std::string_view b) {
  // For example, "v1.2.0" matches "1.2.0", but "1.2.0+a" does not match "1.2.0+b". When either
  // text fails to parse, the raw texts are compared, so a leading "v" then counts as a difference.
  const auto va = web::semver::parse(web::semver::strip_leading_v(a));
  const auto vb = web::semver::parse(web::semver::strip_leading_v(b));
  if (va && vb) return *va == *vb;
  return a == b;
}

}  // namespace

std::expected<std::string, Error> decode_minisign_text(std::string_view base64_text) {
  auto bytes = web::base64::decode(base64_text);
  if (!bytes) return std::unexpected(Error(ErrorCode::kBase64, bytes.error().message()));
  std::string text(bytes->begin(), bytes->end());
  if (!web::url::is_valid_utf8(text))
    return std::unexpected(Error(ErrorCode::kNotUtf8, std::string(base64_text)));
  return text;
}

std::expected<std::pair<minisign::PublicKey, minisign::Signature>, Error> parse_key_and_signature(
    std::string_view pubkey_setting, std::string_view signature_text) {
  // The key is handled fully before the signature, which fixes the error reported when both are
  // bad.
  auto key_text = decode_minisign_text(pubkey_setting);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto sig_text = decode_minisign_text(signature_text);
  if (!sig_text) return std::unexpected(sig_text.error());
  auto signature = minisign::parse_signature(*sig_text);
  if (!signature) return std::unexpected(signature.error());
  return std::pair{*key, std::move(*signature)};
}

SignatureCheck::SignatureCheck(std::string_view pubkey_setting, std::string_view signature_text) {
  auto parsed = parse_key_and_signature(pubkey_setting, signature_text);
  if (!parsed) {
    // A constructor cannot return an error, so it is kept for finish(). Until then update() still
    // accepts chunks, with no hash running.
    error_ = std::move(parsed.error());
    return;
  }
  key_ = parsed->first;
  signature_ = std::move(parsed->second);
  // Other signatures leave `prehash_` empty, and that is how update() and finish() know to work on
  // the whole data instead of a digest.
  if (signature_.algorithm == minisign::Algorithm::kPrehashedEd) prehash_.emplace();
}

void SignatureCheck::update(std::span<const std::uint8_t> chunk) {
  data_.insert(data_.end(), chunk.begin(), chunk.end());
  if (prehash_) prehash_->update(chunk);
}

std::expected<std::vector<std::uint8_t>, Error> SignatureCheck::finish(
    const SignedVersionPolicy& policy) {
  // The members below are filled in only when parsing succeeded, so the stored error has to be
  // reported before they are used.
  if (error_) return std::unexpected(*error_);
  std::expected<void, Error> verified;
  if (prehash_) {
    const minisign::Digest digest = prehash_->finish();
    prehash_.reset();
    verified = minisign::verify_message(key_, signature_, digest);
  } else {
    verified = minisign::verify_message(key_, signature_, data_);
  }
  if (!verified) return std::unexpected(verified.error());
  if (auto bound = check_signed_version(signature_.trusted_comment, policy); !bound) {
    return std::unexpected(bound.error());
  }
  // The buffer is moved out, so the object has no data left to verify again.
  return std::move(data_);
}

std::expected<void, Error> verify_update_signature(std::span<const std::uint8_t> data,
                                                   std::string_view pubkey_setting,
                                                   std::string_view signature_text,
                                                   const SignedVersionPolicy& policy) {
  // The one-shot form checks the caller's buffer in place, without keeping a copy.
  auto parsed = parse_key_and_signature(pubkey_setting, signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (auto verified = minisign::verify(parsed->first, parsed->second, data); !verified) {
    return verified;
  }
  return check_signed_version(parsed->second.trusted_comment, policy);
}

std::expected<void, Error> check_signed_version(std::string_view trusted_comment,
                                                const SignedVersionPolicy& policy) {
  for (std::string_view field : split(trusted_comment, '\t')) {
    // The first version field decides and later ones are not looked at. With "file:a", then
    // "version:1.4.0", the signed version is "1.4.0". A mismatch fails even when the policy does
    // not require a signed version.
    if (!field.starts_with(kVersionField)) continue;
    const std::string_view signed_version = field.substr(kVersionField.size());
    if (!same_version(signed_version, policy.announced_version)) {
      return std::unexpected(Error(ErrorCode::kSignedVersionMismatch, std::string(signed_version),
                                   policy.announced_version));
    }
    return {};
  }
  if (policy.require_signed_version)
    return std::unexpected(Error(ErrorCode::kSignedVersionMissing));
  return {};
}

}  // namespace vellico::update
