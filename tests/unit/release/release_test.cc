/*
 * Exercises the release library in process by handing its key files, signatures and manifests to
 * the updater's own parsers and verifier, so both sides have to agree on each format. The usual
 * path makes a key pair, signs bytes under a trusted comment that carries the version, encodes key
 * and signature in base64 and verifies them. Other cases feed damaged or invalid input and compare
 * the error text or code. The tests share no state, and each one that needs keys generates its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys.h"
#include "manifest.h"
#include "sign.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/signature_check.h"
#include "web/base64/base64.h"

namespace vellico::release {
namespace {

// A cheap scrypt cost so sealing and opening a key takes milliseconds, not seconds.
constexpr KdfCost kTestCost{524288, 16777216};

// Borrows the text's storage without copying, so the text has to outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The updater's setting is the whole public key file, comment line included, encoded once more in
// base64.
std::string pubkey_setting(const KeyPair& keys) {
  return web::base64::encode(public_key_file(keys));
}

TEST(ReleaseKeys, PublicKeyFileIsReadByTheUpdater) {
  const KeyPair keys = generate_key_pair();
  const auto parsed = update::minisign::parse_public_key(public_key_file(keys));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->key_id, keys.key_id);
  EXPECT_EQ(parsed->key, keys.public_key);
  EXPECT_TRUE(public_key_file(keys).starts_with("untrusted comment: minisign public key " +
                                                key_id_hex(keys) + "\n"));
}

TEST(ReleaseKeys, SecretKeyFileOpensWithItsPasswordOnly) {
  const KeyPair keys = generate_key_pair();
  const std::string sealed = secret_key_file(keys, "correct horse", kTestCost);
  EXPECT_EQ(sealed.find(web::base64::encode(keys.secret_key)), std::string::npos);

  // The password comes through a callback, and the counter shows that opening a sealed key calls
  // it exactly once.
  int asked = 0;
  auto opened = read_secret_key_file(sealed, [&] {
    ++asked;
    return std::optional<std::string>("correct horse");
  });
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(opened->key_id, keys.key_id);
  EXPECT_EQ(opened->secret_key, keys.secret_key);
  EXPECT_EQ(opened->public_key, keys.public_key);

  auto wrong = read_secret_key_file(sealed, [] { return std::optional<std::string>("wrong"); });
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "wrong password for the secret key");

  // An empty optional means that no password could be had, which is reported differently from a
  // wrong one.
  auto none = read_secret_key_file(sealed, [] { return std::optional<std::string>(); });
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "the secret key needs a password");
}

TEST(ReleaseKeys, UnsealedKeyNeverAsksAndDamageIsCaught) {
  const KeyPair keys = generate_key_pair();
  const std::string clear = secret_key_file(keys, std::nullopt);
  // Being called at all is the failure here. The return type is spelled out because returning
  // nullopt alone would deduce the wrong type.
  auto opened = read_secret_key_file(clear, []() -> std::optional<std::string> {
    ADD_FAILURE() << "asked for a password of an unsealed key";
    return std::nullopt;
  });
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->secret_key, keys.secret_key);

  // One secret-key byte changed: the checksum no longer matches.
  auto decoded = *web::base64::decode(clear.substr(clear.find('\n') + 1, 212));
  // In the minisign layout 54 bytes of algorithm tags, salt and limits and an 8-byte key id come
  // before the secret key. The key thus starts at offset 62, and index 70 is its ninth byte.
  decoded[70] ^= 1;
  const std::string damaged =
      "untrusted comment: minisign encrypted secret key\n" + web::base64::encode(decoded) + "\n";
  auto refused = read_secret_key_file(damaged, [] { return std::optional<std::string>(); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the secret key's checksum does not match");

  // No text at all, a second line that is not base64, and valid base64 of just 4 bytes, too short
  // for a key, all give the same error.
  for (const std::string_view text :
       {"", "untrusted comment: x\nnot base64!\n", "untrusted comment: x\nRWQAAA==\n"}) {
    EXPECT_EQ(read_secret_key_file(text, [] { return std::optional<std::string>(); }).error(),
              "not a minisign secret key file")
        << text;
  }
}

TEST(ReleaseSign, SignatureVerifiesAndBindsTheVersion) {
  const KeyPair keys = generate_key_pair();
  const std::string data = "an installer's bytes";
  const auto comment = release_trusted_comment(1700000000, "vellico-setup", "1.4.0");
  ASSERT_TRUE(comment.has_value());
  EXPECT_EQ(*comment, "timestamp:1700000000\tfile:vellico-setup\tversion:1.4.0\thashed");
  // The comment is part of what gets signed, so the version inside it cannot be changed later
  // without the keys.
  const std::string signature = sign_prehashed(keys, bytes_of(data), *comment);

  const auto parsed = update::minisign::parse_signature(signature);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->algorithm, update::minisign::Algorithm::kPrehashedEd);
  EXPECT_EQ(parsed->trusted_comment, *comment);

  const std::string signature_setting = web::base64::encode(signature);
  const update::SignedVersionPolicy same{"1.4.0", true};
  EXPECT_TRUE(
      update::verify_update_signature(bytes_of(data), pubkey_setting(keys), signature_setting, same)
          .has_value());
  // Key and bytes are still right and only the expected version differs, which sets this error
  // apart from a failed signature.
  const update::SignedVersionPolicy other{"1.4.1", true};
  EXPECT_EQ(update::verify_update_signature(bytes_of(data), pubkey_setting(keys), signature_setting,
                                            other)
                .error()
                .code(),
            update::ErrorCode::kSignedVersionMismatch);
  EXPECT_EQ(update::verify_update_signature(bytes_of("another installer"), pubkey_setting(keys),
                                            signature_setting, same)
                .error()
                .code(),
            update::ErrorCode::kVerificationFailed);
  // A fresh pair has another key id, so the error names the wrong key instead of a failed
  // verification.
  EXPECT_EQ(update::verify_update_signature(bytes_of(data), pubkey_setting(generate_key_pair()),
                                            signature_setting, same)
                .error()
                .code(),
            update::ErrorCode::kKeyIdMismatch);
}

// Tabs separate the fields and a newline ends the comment line, so neither may occur in a value.
// The third call's version would otherwise read as a second version field, 9.9.9. An empty version
// is refused as well.
TEST(ReleaseSign, TrustedCommentRefusesFieldBreakers) {
  EXPECT_FALSE(release_trusted_comment(1, "a\tb", "1.0.0").has_value());
  EXPECT_FALSE(release_trusted_comment(1, "a\nb", "1.0.0").has_value());
  EXPECT_FALSE(release_trusted_comment(1, "a", "1.0.0\tversion:9.9.9").has_value());
  EXPECT_FALSE(release_trusted_comment(1, "a", "").has_value());
}

TEST(ReleaseManifest, WrittenManifestIsReadBackByTheUpdater) {
  const KeyPair keys = generate_key_pair();
  const std::string signature =
      sign_prehashed(keys, bytes_of("x"), *release_trusted_comment(1, "x", "2.0.0"));
  // The leading v is accepted and the version reads back as 2.0.0. The signature goes in as the
  // plain text of a signature file and comes out base64-encoded. The comma in the first URL must
  // survive unchanged.
  const auto text = write_manifest({"v2.0.0",
                                    "Faster start-up",
                                    "2026-12-01T10:00:00Z",
                                    {{"linux-x86_64", "https://dl.example.test/a,b/x", signature},
                                     {"windows-x86_64", "https://dl.example.test/x.exe", "sig"}}});
  ASSERT_TRUE(text.has_value()) << text.error();
  const auto manifest = update::read_update_manifest(*text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  EXPECT_EQ(web::semver::to_string(manifest->version), "2.0.0");
  EXPECT_EQ(manifest->notes, "Faster start-up");
  ASSERT_TRUE(manifest->is_static());
  const auto& linux_entry = manifest->platforms->at("linux-x86_64");
  EXPECT_EQ(linux_entry.url.href(), "https://dl.example.test/a,b/x");
  EXPECT_EQ(linux_entry.signature, web::base64::encode(signature));
  EXPECT_TRUE(
      update::parse_key_and_signature(pubkey_setting(keys), linux_entry.signature).has_value());
  EXPECT_EQ(manifest->platforms->size(), 2u);
}

TEST(ReleaseManifest, RefusesWhatTheUpdaterWouldRefuse) {
  // A valid target shared by the rows, so that each input has a single fault and the error can be
  // pinned to it.
  const std::vector<ManifestTarget> one = {{"linux-x86_64", "https://dl.example.test/x", "s"}};
  const struct {
    ManifestInput input;
    // Only the start is compared, which leaves the rest of the message free to carry details.
    std::string_view error_start;
  } cases[] = {
      {{"1.0", "", "2026-12-01T10:00:00Z", one}, "invalid version \"1.0\""},
      {{"1.0.0", "", "yesterday", one}, "invalid --pub-date \"yesterday\""},
      {{"1.0.0", "", "2026-12-01T10:00:00Z", {}}, "no --target given"},
      {{"1.0.0", "", "2026-12-01T10:00:00Z", {{"k", "not a url", "s"}}},
       "invalid URL for target \"k\""},
      {{"1.0.0", "", "2026-12-01T10:00:00Z", {one[0], one[0]}},
       "target \"linux-x86_64\" is given twice"},
      {{"1.0.0", "\xff", "2026-12-01T10:00:00Z", one}, "the version, notes and keys must be UTF-8"},
  };
  for (const auto& c : cases) {
    const auto result = write_manifest(c.input);
    ASSERT_FALSE(result.has_value()) << c.error_start;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
}

TEST(ReleaseManifest, TargetArgumentSplitsAtFirstEqualsAndLastComma) {
  // The first equals sign ends the key, so the one in a=b stays in the URL. The last comma starts
  // the signature file, so the one before c/x.bin stays too. It follows that a signature path
  // cannot contain a comma.
  const auto target = parse_target_argument("linux-x86_64=https://h/a=b,c/x.bin,out/x.bin.minisig");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->key, "linux-x86_64");
  EXPECT_EQ(target->url, "https://h/a=b,c/x.bin");
  EXPECT_EQ(target->signature_file, "out/x.bin.minisig");
  // Missing separators and empty parts are refused. In "a,b=c" the only comma comes before the
  // equals sign, so nothing is left to split the URL from the file.
  for (const std::string_view bad : {"linux", "linux=https://h/x", "=https://h/x,s", "linux=,s",
                                     "linux=https://h/x,", "a,b=c"}) {
    EXPECT_FALSE(parse_target_argument(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vellico::release
