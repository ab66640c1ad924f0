/*
 * Makes Ed25519 key pairs, writes each half as a two-line text file and reads the secret one back.
 * Both files are a comment line followed by the base64 of a fixed binary layout. Writing a secret
 * key fills that layout, adds a checksum and, given a password, XORs the tail with a scrypt
 * keystream; reading undoes this in reverse and lets the checksum show whether the password was
 * right. The functions that draw random bytes, hash or derive call ensure_sodium first, and the
 * file buffers and keystreams are wiped after use.
 */
#include "keys.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "web/base64/base64.h"

namespace vellico::release {
namespace {

// Secret-key file layout (all after base64 decoding):
//   signature algorithm "Ed" | KDF "Sc" or 0 0 | checksum algorithm "B2" | salt (32)
//   | opslimit (u64 LE) | memlimit (u64 LE) | key id (8) | secret key (64) | checksum (32)
// The last 104 bytes are XORed with the scrypt keystream when the KDF is "Sc".
constexpr std::size_t kSaltBytes = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t kChecksumBytes = crypto_generichash_BYTES;                      // 32
constexpr std::size_t kSealedBytes = kKeyIdBytes + kSecretKeyBytes + kChecksumBytes;  // 104
// Comes to 54: the salt starts at offset 6, opslimit at 38, memlimit at 46 and the sealed part at
// 54.
constexpr std::size_t kHeaderBytes = 2 + 2 + 2 + kSaltBytes + 8 + 8;
constexpr std::size_t kSecretFileBytes = kHeaderBytes + kSealedBytes;  // 158
constexpr std::string_view kSecretComment = "untrusted comment: minisign encrypted secret key";
static_assert(kSecretFileBytes == 158);

// sodium_init returns 1 when the library is already set up, so repeated calls pass; only a
// negative result ends the process.
void ensure_sodium() {
  if (sodium_init() < 0) {
    std::fputs("libsodium failed to initialise\n", stderr);
    std::abort();
  }
}

// Emits the low byte first whatever the machine's own byte order: 33554432 (0x02000000) becomes 00
// 00 00 02 00 00 00 00.
void put_u64le(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64le(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// BLAKE2b-256 over "Ed", the key id and the secret key.
std::array<std::uint8_t, kChecksumBytes> checksum(const KeyPair& keys) {
  std::array<std::uint8_t, kChecksumBytes> out{};
  crypto_generichash_state state;
  // The hash takes no key. The order of the three updates is part of the format; changing it would
  // make existing files fail their check.
  crypto_generichash_init(&state, nullptr, 0, out.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
  crypto_generichash_update(&state, keys.key_id.data(), keys.key_id.size());
  crypto_generichash_update(&state, keys.secret_key.data(), keys.secret_key.size());
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

// Fills exactly the bytes that are XORed; the array reference stops a caller from passing a buffer
// of another size. False means that scrypt failed, for instance because it could not get its
// memory.
bool keystream(std::string_view password, const std::uint8_t* salt, KdfCost cost,
               std::uint8_t (&stream)[kSealedBytes]) {
  return crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(), password.size(),
                                            salt, cost.opslimit,
                                            static_cast<std::size_t>(cost.memlimit)) == 0;
}

// Cuts the first line off `rest` and drops its LF or CRLF. Without an LF the whole remainder is
// the line and `rest` becomes empty, so a further call yields an empty line.
std::string_view next_line(std::string_view& rest) {
  const auto lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

KeyPair generate_key_pair() {
  ensure_sodium();
  KeyPair keys;
  crypto_sign_keypair(keys.public_key.data(), keys.secret_key.data());
  randombytes_buf(keys.key_id.data(), keys.key_id.size());
  return keys;
}

std::string key_id_hex(const KeyPair& keys) {
  std::string hex;
  // Walks the id backwards, so the stored bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
  for (auto it = keys.key_id.rbegin(); it != keys.key_id.rend(); ++it) {
    hex += fmt::format("{:02X}", *it);
  }
  return hex;
}

std::string public_key_file(const KeyPair& keys) {
  // 2 + 8 + 32 = 42 bytes in all; the public key is stored without a checksum.
  std::vector<std::uint8_t> bytes{'E', 'd'};
  bytes.insert(bytes.end(), keys.key_id.begin(), keys.key_id.end());
  bytes.insert(bytes.end(), keys.public_key.begin(), keys.public_key.end());
  return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_hex(keys),
                     web::base64::encode(bytes));
}

std::string secret_key_file(const KeyPair& keys, std::optional<std::string_view> password,
                            KdfCost cost) {
  ensure_sodium();
  // Starts zeroed, so a key without a password leaves the salt and both cost fields at zero.
  std::array<std::uint8_t, kSecretFileBytes> bytes{};
  std::uint8_t* p = bytes.data();
  std::memcpy(p, "Ed", 2);
  std::memcpy(p + 2, password ? "Sc" : "\0\0", 2);
  std::memcpy(p + 4, "B2", 2);
  std::uint8_t* salt = p + 6;
  std::uint8_t* sealed = p + kHeaderBytes;
  if (password) {
    randombytes_buf(salt, kSaltBytes);
    put_u64le(p + 6 + kSaltBytes, cost.opslimit);
    put_u64le(p + 6 + kSaltBytes + 8, cost.memlimit);
  }
  std::memcpy(sealed, keys.key_id.data(), kKeyIdBytes);
  std::memcpy(sealed + kKeyIdBytes, keys.secret_key.data(), kSecretKeyBytes);
  // Taken over the plain key and then sealed along with it, so it has to be in place before the
  // XOR below.
  const auto sum = checksum(keys);
  std::memcpy(sealed + kKeyIdBytes + kSecretKeyBytes, sum.data(), sum.size());
  if (password) {
    std::uint8_t stream[kSealedBytes];
    if (!keystream(*password, salt, cost, stream)) {
      std::fputs("not enough memory to derive the key's password hash\n", stderr);
      std::abort();
    }
    for (std::size_t i = 0; i < kSealedBytes; ++i) sealed[i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
  }
  std::string file = fmt::format("{}\n{}\n", kSecretComment, web::base64::encode(bytes));
  sodium_memzero(bytes.data(), bytes.size());
  return file;
}

std::expected<KeyPair, std::string> read_secret_key_file(
    std::string_view text, const std::function<std::optional<std::string>()>& ask_password) {
  ensure_sodium();
  const auto invalid = [] {
    return std::unexpected<std::string>("not a minisign secret key file");
  };
  std::string_view rest = text;
  // Only the prefix is compared; the rest of the comment line is free text.
  if (!next_line(rest).starts_with("untrusted comment:")) return invalid();
  auto decoded = web::base64::decode(next_line(rest));
  // The exact size check is what lets the fixed offsets below be read without further bounds
  // checks.
  if (!decoded || decoded->size() != kSecretFileBytes) return invalid();
  std::vector<std::uint8_t>& bytes = *decoded;
  const std::uint8_t* p = bytes.data();
  if (std::memcmp(p, "Ed", 2) != 0) {
    return std::unexpected<std::string>("unsupported signature algorithm in the secret key");
  }
  if (std::memcmp(p + 4, "B2", 2) != 0) {
    return std::unexpected<std::string>("unsupported checksum algorithm in the secret key");
  }
  std::uint8_t* sealed = bytes.data() + kHeaderBytes;
  if (std::memcmp(p + 2, "Sc", 2) == 0) {
    // Read from the header, which is never XORed, so the cost is known and checked before a
    // password is asked for. The upper limits are inclusive: 1073741824 for memlimit and 4 *
    // 33554432 = 134217728 for opslimit.
    const KdfCost cost{get_u64le(p + 6 + kSaltBytes), get_u64le(p + 6 + kSaltBytes + 8)};
    // The cost comes from the file: refuse one that would take more than 1 GiB or run forever.
    if (cost.memlimit > KdfCost{}.memlimit || cost.opslimit > 4 * KdfCost{}.opslimit) {
      return std::unexpected<std::string>("the secret key's password cost is out of range");
    }
    auto password = ask_password();
    if (!password) return std::unexpected<std::string>("the secret key needs a password");
    std::uint8_t stream[kSealedBytes];
    const bool derived = keystream(*password, p + 6, cost, stream);
    // Wiped before `derived` is tested, so that the failure path clears the password too.
    sodium_memzero(password->data(), password->size());
    if (!derived) return std::unexpected<std::string>("could not derive the key's password hash");
    // XOR is its own inverse: the same password, salt and cost give the same stream and restore
    // the plain bytes. A wrong password gives noise here, which the checksum catches later.
    for (std::size_t i = 0; i < kSealedBytes; ++i) sealed[i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
  } else if (p[2] != 0 || p[3] != 0) {
    return std::unexpected<std::string>("unsupported key derivation in the secret key");
  }

  KeyPair keys;
  std::memcpy(keys.key_id.data(), sealed, kKeyIdBytes);
  std::memcpy(keys.secret_key.data(), sealed + kKeyIdBytes, kSecretKeyBytes);
  const auto sum = checksum(keys);
  const std::uint8_t* stored = sealed + kKeyIdBytes + kSecretKeyBytes;
  const bool all_zero = std::all_of(stored, stored + kChecksumBytes, [](auto b) { return b == 0; });
  // Unsealed keys from the reference tool carry no checksum (all zero bytes).
  const bool sealed_key = std::memcmp(p + 2, "Sc", 2) == 0;
  const bool checksum_ok = sodium_memcmp(stored, sum.data(), kChecksumBytes) == 0;
  // `stored` and `p` point into this buffer, so all_zero, sealed_key and checksum_ok must be
  // worked out before it is cleared.
  sodium_memzero(bytes.data(), bytes.size());
  // A missing checksum is excused only for an unsealed key. A sealed key whose checksum decrypts
  // to zeros is still refused, as is an unsealed one with a non-zero checksum that differs.
  if (!checksum_ok && (sealed_key || !all_zero)) {
    sodium_memzero(keys.secret_key.data(), keys.secret_key.size());
    return std::unexpected<std::string>(sealed_key ? "wrong password for the secret key"
                                                   : "the secret key's checksum does not match");
  }
  // The Ed25519 secret key holds the public key in its second half.
  std::memcpy(keys.public_key.data(), keys.secret_key.data() + 32, kPublicKeyBytes);
  return keys;
}

}  // namespace vellico::release
