/*
 * Turns release data into signature text in two steps. release_trusted_comment checks and formats
 * the metadata, then sign_prehashed signs the data's digest and binds that signature to the
 * comment with a second one. The comment must be final before signing, because its exact bytes are
 * signed.
 */
#include "sign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <vector>

#include "web/base64/base64.h"

namespace vellico::release {

std::expected<std::string, std::string> release_trusted_comment(std::int64_t timestamp,
                                                                std::string_view file_name,
                                                                std::string_view version) {
  constexpr std::string_view kSeparators = "\t\r\n";
  if (file_name.find_first_of(kSeparators) != std::string_view::npos) {
    return std::unexpected<std::string>("the file name must not hold tabs or line breaks");
  }
  // Unlike the file name, an empty version is refused too; "1.2\n" fails on its line break.
  if (version.empty() || version.find_first_of(kSeparators) != std::string_view::npos) {
    return std::unexpected<std::string>("the version must be one line without tabs");
  }
  return fmt::format("timestamp:{}\tfile:{}\tversion:{}\thashed", timestamp, file_name, version);
}

std::string sign_prehashed(const KeyPair& keys, std::span<const std::uint8_t> data,
                           std::string_view trusted_comment) {
  // The output length is an input to BLAKE2b, so a shorter buffer would give an unrelated digest,
  // not a prefix. The null key selects plain, unkeyed hashing.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);

  // The tag and key id precede the signature in the encoded line but are not among the signed
  // bytes.
  std::vector<std::uint8_t> line{'E', 'D'};
  line.insert(line.end(), keys.key_id.begin(), keys.key_id.end());
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                       keys.secret_key.data());
  line.insert(line.end(), signature.begin(), signature.end());

  // Takes the raw signature without tag or key id, and the comment without its "trusted comment: "
  // label.
  std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                       keys.secret_key.data());

  return fmt::format(
      "untrusted comment: signature from vellico-release secret key {}\n{}\n"
      "trusted comment: {}\n{}\n",
      key_id_hex(keys), web::base64::encode(line), trusted_comment, web::base64::encode(global));
}

}  // namespace vellico::release
