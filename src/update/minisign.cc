/*
 * Reads minisign key and signature text and checks the signatures with libsodium. The parsers take
 * lines in the fixed order of the format and cut the fields out of base64 blocks whose exact size
 * was checked first. verify hashes the data if the signature's algorithm calls for it and passes
 * the result to verify_message, where both signatures are checked. A caller whose data arrives in
 * pieces can feed a Prehash and hand its digest to verify_message directly.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "web/base64/base64.h"

namespace vellico::update::minisign {
namespace {

// Prehash keeps the libsodium state in a plain 384-byte array, which lets the header do without
// sodium.h. This stops the build if the state no longer fits.
static_assert(sizeof(crypto_generichash_state) <= 384);
static_assert(crypto_generichash_BYTES_MAX == kDigestBytes);
static_assert(crypto_sign_BYTES == kSignatureBytes);
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes);

constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyLineBytes = kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes;        // 42
constexpr std::size_t kSignatureLineBytes = kAlgorithmBytes + kKeyIdBytes + kSignatureBytes;  // 74
// The space at the end belongs to the prefix, so it is required and is not part of the comment
// text.
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

Error invalid_encoding() {
  return Error(ErrorCode::kInvalidEncoding);
}

// libsodium picks its fastest implementations on first initialisation; idempotent.
bool sodium_ready() {
  // sodium_init gives 0 the first time and 1 when already initialised, so only a negative result
  // is a failure.
  return sodium_init() >= 0;
}

// Lines split at LF; a CR before the LF belongs to the line break, not to the line.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  // Yields views into the text, which must outlive them. "a\r\nb" gives "a", "b", then nothing; a
  // text ending in LF gives one more, empty line, and an empty text gives a single empty line.
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    std::string_view line;
    const auto lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      line = rest_;
      // Needed because an empty `rest_` alone cannot tell a last empty line still to be returned
      // from the end.
      done_ = true;
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The second search cannot fail, since a character outside kSpace was already found.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// A missing line, bad base64 and a wrong size all give nullopt, which the parsers report as
// kInvalidEncoding. The exact size is what keeps the indexing in read_algorithm and copy_out
// within bounds.
std::optional<std::vector<std::uint8_t>> decode_line(std::optional<std::string_view> line,
                                                     std::size_t expected_size) {
  if (!line) return std::nullopt;
  auto bytes = web::base64::decode(trim(*line));
  if (!bytes || bytes->size() != expected_size) return std::nullopt;
  return std::move(*bytes);
}

std::expected<Algorithm, Error> read_algorithm(const std::vector<std::uint8_t>& bytes) {
  // Another first byte is an encoding fault, while "E" with an unknown second byte is an
  // unsupported algorithm. The case of the second letter alone separates plain from prehashed.
  if (bytes[0] != 'E') return std::unexpected(invalid_encoding());
  if (bytes[1] == 'd') return Algorithm::kEd;
  if (bytes[1] == 'D') return Algorithm::kPrehashedEd;
  return std::unexpected(Error(ErrorCode::kUnsupportedAlgorithm));
}

// N comes from the destination's type, and the caller ensures that offset + N fits in `from`. For
// the signature, offset 2 + 8 = 10 and N = 64 end exactly at 74.
template <std::size_t N>
void copy_out(const std::vector<std::uint8_t>& from, std::size_t offset,
              std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

}  // namespace

std::expected<PublicKey, Error> parse_public_key(std::string_view file_text) {
  Lines lines(file_text);
  if (!lines.next()) return std::unexpected(invalid_encoding());  // untrusted comment
  const auto bytes = decode_line(lines.next(), kKeyLineBytes);
  if (!bytes) return std::unexpected(invalid_encoding());
  // Only checked, not stored: PublicKey has no algorithm field, and verify goes by the one in the
  // signature.
  if (auto algorithm = read_algorithm(*bytes); !algorithm)
    return std::unexpected(algorithm.error());
  PublicKey key;
  copy_out(*bytes, kAlgorithmBytes, key.key_id);
  copy_out(*bytes, kAlgorithmBytes + kKeyIdBytes, key.key);
  return key;
}

std::expected<Signature, Error> parse_signature(std::string_view file_text) {
  Lines lines(file_text);
  if (!lines.next()) return std::unexpected(invalid_encoding());  // untrusted comment
  const auto bytes = decode_line(lines.next(), kSignatureLineBytes);
  if (!bytes) return std::unexpected(invalid_encoding());
  // Not trimmed, unlike the base64 lines, because spaces at the end of the comment are among the
  // signed bytes.
  const auto comment = lines.next();
  if (!comment || !comment->starts_with(kTrustedCommentPrefix)) {
    return std::unexpected(invalid_encoding());
  }
  const auto global = decode_line(lines.next(), kSignatureBytes);
  if (!global) return std::unexpected(invalid_encoding());
  // Comes after the line checks, so a file with a malformed line reports kInvalidEncoding even if
  // its algorithm is unknown too.
  auto algorithm = read_algorithm(*bytes);
  if (!algorithm) return std::unexpected(algorithm.error());

  Signature signature;
  signature.algorithm = *algorithm;
  copy_out(*bytes, kAlgorithmBytes, signature.key_id);
  copy_out(*bytes, kAlgorithmBytes + kKeyIdBytes, signature.signature);
  // The prefix is cut off because verify_message appends just the text after it to the signed
  // bytes.
  signature.trusted_comment = std::string(comment->substr(kTrustedCommentPrefix.size()));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Prehash::Prehash() {
  sodium_ready();
  // A null key of length 0 selects the unkeyed hash. The digest length is an input to BLAKE2b, so
  // it must equal the size that finish() asks for.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          kDigestBytes);
}

void Prehash::update(std::span<const std::uint8_t> chunk) {
  // The digest depends on the bytes and their order, not on how they are split into chunks.
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            chunk.data(), chunk.size());
}

Digest Prehash::finish() {
  Digest digest{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                           digest.data(), digest.size());
  return digest;
}

Digest blake2b_512(std::span<const std::uint8_t> data) {
  Prehash hash;
  hash.update(data);
  return hash.finish();
}

// Does not look at signature.algorithm: for kPrehashedEd the caller must pass the digest, and
// passing the data itself fails as kVerificationFailed.
std::expected<void, Error> verify_message(const PublicKey& key, const Signature& signature,
                                          std::span<const std::uint8_t> message) {
  // Compared first, so that a signature made with another key is told apart from one that does not
  // match the message.
  if (key.key_id != signature.key_id) return std::unexpected(Error(ErrorCode::kKeyIdMismatch));
  if (!sodium_ready()) return std::unexpected(Error(ErrorCode::kVerificationFailed));
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(Error(ErrorCode::kVerificationFailed));
  }
  // Rebuilds what the global signature covers: the 64 signature bytes, then the comment, so a
  // 20-byte comment makes 84 bytes. This ties the comment to this signature, and one taken from
  // another file does not verify.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return std::unexpected(Error(ErrorCode::kVerificationFailed));
  }
  return {};
}

std::expected<void, Error> verify(const PublicKey& key, const Signature& signature,
                                  std::span<const std::uint8_t> data) {
  if (signature.algorithm == Algorithm::kPrehashedEd) {
    // The 64-byte digest takes the place of the data as the signed message.
    const Digest digest = blake2b_512(data);
    return verify_message(key, signature, digest);
  }
  return verify_message(key, signature, data);
}

}  // namespace vellico::update::minisign
