// Signature checks against files signed by the reference minisign program.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/unit/update/minisign_cli.h"
#include "update/signature_check.h"

namespace vellico::update {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::MinisignKey;
using testing::SignForm;

// Signs small payloads with key pairs made for the suite, then feeds data, key and signature to
// the update checks and compares the verdict, error code or error text. The suite creates two key
// pairs once in a shared temporary directory. sign() and pubkey() both return base64 of a whole
// minisign file, which is the form verify_update_signature takes. Tests that expect a failure
// alter one input and keep the rest matching, so that the cause is clear. The spans made by
// bytes_of only view their string, so that string must outlive each check.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// `error` empty: the check passed; otherwise it failed with exactly that text.
void expect_outcome(const std::expected<void, Error>& result, const std::string& error) {
  if (error.empty()) {
    // The streamed message is evaluated only when the expectation fails, so error() is not read
    // from a result that holds no error.
    EXPECT_TRUE(result.has_value()) << result.error().message();
  } else if (result.has_value()) {
    // A passed result has no error to compare, so this case is reported by itself before error()
    // is touched.
    ADD_FAILURE() << "passed, expected: " << error;
  } else {
    EXPECT_EQ(result.error().message(), error);
  }
}

// The directory and both key pairs belong to the whole suite, so a test must leave them unchanged
// for the tests that run after it.
class SignatureCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because both generate calls are given its path.
    dir_ = new fs::path(testing::make_temp_dir("vellico-minisign"));
    key_ = new MinisignKey(MinisignKey::generate(*dir_, "a"));
    other_key_ = new MinisignKey(MinisignKey::generate(*dir_, "b"));
  }
  static void TearDownTestSuite() {
    // The files are removed while dir_ still points at the path; deleting the pointer first would
    // leave nothing valid to remove by.
    fs::remove_all(*dir_);
    delete dir_;
    delete key_;
    delete other_key_;
  }

  // Signs `data` with `key` and returns the signature setting (base64 of the .minisig file).
  static std::string sign(const std::string& data, const std::string& comment, SignForm form,
                          const MinisignKey* key = nullptr) {
    // Each call writes to the same path, so a signature matches the data of its own call and not
    // what a later call puts there.
    const fs::path file = *dir_ / "installer.bin";
    testing::write_file(file, data);
    // A null key stands for key_, the pair whose public half pubkey() returns. Passing other_key_
    // gives a well-formed signature that pubkey() does not match.
    const std::string sig = (key != nullptr ? key : key_)->sign(file, comment, form);
    // This is EXPECT and not ASSERT because the fatal macros return without a value, which a
    // function returning a string cannot do. After a failure the test goes on with the encoding of
    // an empty text.
    EXPECT_FALSE(sig.empty()) << "minisign could not sign";
    return base64(sig);
  }
  // The whole key file is encoded, comment line included, so the key line ends up in base64 twice.
  static std::string pubkey() { return base64(testing::read_file(key_->pub)); }

  static inline fs::path* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
};

// The length is given because the fourth byte is NUL: without it the view would stop after 3
// bytes. The count is 4 header bytes plus 24 characters of text, 28 in all.
constexpr std::string_view kPayload{"MZ\x90\x00 pretend installer bytes", 28};
// The fields are separated by tabs. Tests that expect this comment to pass must announce 0.3.0.
const std::string kComment = "timestamp:1765600000\tfile:vellico-setup.exe\tversion:0.3.0";

TEST_F(SignatureCheckTest, BothFormsVerifyAndAFlippedByteFails) {
  const std::string data(kPayload);
  for (SignForm form : {SignForm::kLegacy, SignForm::kPrehashed}) {
    // The label is the pair of algorithm bytes that opens the decoded signature line: "Ed" signs
    // the raw data, "ED" signs a digest of it.
    SCOPED_TRACE(form == SignForm::kLegacy ? "Ed" : "ED");
    const std::string sig = sign(data, kComment, form);
    EXPECT_TRUE(
        verify_update_signature(bytes_of(data), pubkey(), sig, {"0.3.0", true}).has_value());

    std::string flipped = data;
    // Byte 3 is the NUL of the payload and becomes 0x01, so the length stays the same and a single
    // bit differs.
    flipped[3] ^= 0x01;
    // The announced version still matches the signed one, so the failure can only come from the
    // data.
    auto result = verify_update_signature(bytes_of(flipped), pubkey(), sig, {"0.3.0", false});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "The signature verification failed");
  }
}

TEST_F(SignatureCheckTest, ChunkedPrehashMatchesOneShot) {
  std::string data(300000, '\0');
  // The factor 31 is odd, so the low byte runs through all 256 values before it repeats: 7, 38, 69
  // and so on. Misplaced or repeated chunks would therefore change the content.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  const std::string sig = sign(data, kComment, SignForm::kPrehashed);
  SignatureCheck check(pubkey(), sig);
  const auto all = bytes_of(data);
  // The step does not divide the size: 73 full chunks make 298789 bytes and the last one holds
  // 1211. The min keeps that last subspan inside the data, since reaching past the end is
  // undefined.
  for (std::size_t at = 0; at < all.size(); at += 4093) {
    check.update(all.subspan(at, std::min<std::size_t>(4093, all.size() - at)));
  }
  // finish gives the verdict and, on success, hands back the collected bytes, which the comparison
  // below needs.
  auto kept = check.finish({"0.3.0", false});
  ASSERT_TRUE(kept.has_value());
  // What comes out is exactly what went in.
  EXPECT_TRUE(std::equal(kept->begin(), kept->end(), all.begin(), all.end()));

  // A missing chunk is a different digest.
  SignatureCheck short_check(pubkey(), sig);
  // Only the final byte is left out, so 299999 bytes are hashed against a signature made for
  // 300000.
  short_check.update(all.subspan(0, all.size() - 1));
  auto result = short_check.finish({"0.3.0", false});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code(), ErrorCode::kVerificationFailed);
}

TEST_F(SignatureCheckTest, EmptyDataVerifies) {
  for (SignForm form : {SignForm::kLegacy, SignForm::kPrehashed}) {
    const std::string sig = sign("", kComment, form);
    // An empty span has a null data pointer and size zero, so both forms must cope with having
    // nothing to read.
    EXPECT_TRUE(verify_update_signature({}, pubkey(), sig, {"0.3.0", false}).has_value());
  }
}

TEST_F(SignatureCheckTest, AnotherKeyIsNamedAsSuch) {
  const std::string data(kPayload);
  // The payload and version are right and only the signing key differs. The check must say so with
  // a message of its own instead of the general verification failure.
  const std::string sig = sign(data, kComment, SignForm::kPrehashed, other_key_);
  auto result = verify_update_signature(bytes_of(data), pubkey(), sig, {"0.3.0", false});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "The signature was created with a different key than the one provided");
}

TEST_F(SignatureCheckTest, AnEditedTrustedCommentBreaksTheGlobalSignature) {
  const std::string data(kPayload);
  const std::string sig = sign(data, kComment, SignForm::kLegacy);
  // The setting is decoded to the text of the signature file so that the trusted comment can be
  // edited, and encoded again before the check.
  auto text = decode_minisign_text(sig).value();
  const auto at = text.find("version:0.3.0");
  ASSERT_NE(at, std::string::npos);
  // Old and new text are both 13 characters, 8 for "version:" and 5 for the number, so the rest of
  // the line keeps its place.
  text.replace(at, 13, "version:0.3.1");
  // The announced version is the edited 0.3.1, so the version comparison alone would accept it.
  // The refusal has to come from the global signature, which covers the trusted comment.
  auto result = verify_update_signature(bytes_of(data), pubkey(), base64(text), {"0.3.1", false});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "The signature verification failed");
}

TEST_F(SignatureCheckTest, VersionBinding) {
  const std::string data(kPayload);
  const std::string tampered =
      "The update was signed for version 0.3.0 but the update endpoint announced version 0.3.1. "
      "The endpoint response may have been tampered with to force installing a different "
      "release.";
  const std::string missing =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.";
  struct Case {
    std::string comment;
    std::string announced;
    // This matters only for a comment without a version field. A version that is present and
    // differs is refused with either value.
    bool require;
    std::string error;  // empty: passes
  };
  // The rows go through the full check with freshly signed comments. For example, a comment signed
  // for 0.3.0 and announced as 0.3.1 fails even without the requirement, while
  // "timestamp:1\tfile:x.exe" passes until the requirement is set.
  const Case cases[] = {
      {kComment, "0.3.0", false, ""},
      {kComment, "0.3.1", false, tampered},
      {kComment, "0.3.1", true, tampered},
      {"timestamp:1\tfile:x.exe", "0.3.0", false, ""},
      {"timestamp:1\tfile:x.exe", "0.3.0", true, missing},
      // Leading "v" characters do not count when both sides are versions.
      {"timestamp:1\tversion:vv0.3.0", "0.3.0", true, ""},
      // Build metadata is part of the version.
      {"version:0.3.0+build.1", "0.3.0", false,
       "The update was signed for version 0.3.0+build.1 but the update endpoint announced "
       "version 0.3.0. The endpoint response may have been tampered with to force installing a "
       "different release."},
      // Only the first version field counts.
      {"version:0.3.0\tversion:0.4.0", "0.3.0", false, ""},
      // A field must begin with "version:"; "file:version:0.4.0" is not one.
      {"file:version:0.4.0", "0.3.0", true, missing},
  };
  for (const auto& c : cases) {
    // Several rows share a comment or an announced version, so the trace shows both.
    SCOPED_TRACE(c.comment + " / " + c.announced);
    const std::string sig = sign(data, c.comment, SignForm::kPrehashed);
    auto result = verify_update_signature(bytes_of(data), pubkey(), sig, {c.announced, c.require});
    expect_outcome(result, c.error);
  }
}

TEST(SignedVersion, TextsThatAreNotVersionsCompareAsWritten) {
  // No signature is involved here: check_signed_version gets the trusted comment directly.
  EXPECT_TRUE(check_signed_version("version:nightly", {"nightly", true}).has_value());
  // "nightly" is not a version, so the leading "v" is kept and the two texts differ.
  EXPECT_FALSE(check_signed_version("version:vnightly", {"nightly", true}).has_value());
  // A leading zero is not allowed in a semantic version, so "01.2.3" is compared as text and is
  // not equal to "1.2.3".
  EXPECT_FALSE(check_signed_version("version:01.2.3", {"1.2.3", true}).has_value());
}

// Hand-made files around a real key and signature, for the parser's format rules.
TEST_F(SignatureCheckTest, MalformedFilesAndAlgorithms) {
  const std::string data(kPayload);
  const std::string key_file = testing::read_file(key_->pub);
  const std::string sig_file =
      decode_minisign_text(sign(data, kComment, SignForm::kPrehashed)).value();
  // The key line holds 42 bytes, 2 of algorithm, 8 of key id and 32 of key, which base64 turns
  // into 56 characters.
  const auto key_line = key_file.substr(key_file.find('\n') + 1, 56);
  const auto sig_lines = [&] {
    std::vector<std::string> lines;
    std::string_view rest = sig_file;
    while (!rest.empty()) {
      const auto lf = rest.find('\n');
      lines.emplace_back(rest.substr(0, lf));
      // Without a newline the whole rest is consumed, which ends the loop. Otherwise the newline
      // is skipped too, so the one that ends the file adds no empty fifth line.
      rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    return lines;
  }();
  ASSERT_EQ(sig_lines.size(), 4u);
  // The same key or signature line with its two algorithm bytes replaced.
  auto with_algorithm = [](const std::string& line_b64, std::string_view algorithm) {
    // 100 bytes leave room for both kinds of line: a key line decodes to 42 bytes and a signature
    // line to 74.
    std::string decoded(100, '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                      line_b64.data(), line_b64.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    // Cut to the decoded length, or the zero bytes left in the buffer would be encoded as part of
    // the line.
    decoded.resize(len);
    decoded.replace(0, 2, algorithm);
    return base64(decoded);
  };
  const std::string invalid = "Invalid encoding in minisign data";
  // A wrong first algorithm byte counts as invalid encoding ("Fd", "XD"); a right "E" with an
  // unknown second byte counts as unsupported ("Ex", "EE").
  const std::string unsupported =
      "This signature algorithm is not supported by this implementation";
  const std::string comment_line = "untrusted comment: x\n";
  struct Case {
    std::string name;
    std::string key;
    std::string sig;
    std::string error;
  };
  const std::string good_sig =
      sig_lines[0] + "\n" + sig_lines[1] + "\n" + sig_lines[2] + "\n" + sig_lines[3] + "\n";
  const std::string good_key = key_file;
  // Each failing row breaks one format rule and keeps the other file good. The cut lines are still
  // valid base64, so it is the length that is refused: 52 characters give 39 key bytes instead of
  // 42, and 84 give 63 bytes of global signature instead of 64. The line of "!" has the right 56
  // characters and fails on its alphabet instead.
  const Case cases[] = {
      {"key without key line", comment_line, good_sig, invalid},
      {"key line too short", comment_line + key_line.substr(0, 52) + "\n", good_sig, invalid},
      {"key line not base64", comment_line + std::string(56, '!') + "\n", good_sig, invalid},
      {"key algorithm Fd", comment_line + with_algorithm(key_line, "Fd") + "\n", good_sig, invalid},
      {"key algorithm Ex", comment_line + with_algorithm(key_line, "Ex") + "\n", good_sig,
       unsupported},
      {"key algorithm ED accepted", comment_line + with_algorithm(key_line, "ED") + "\n", good_sig,
       ""},
      {"signature of two lines", good_key, sig_lines[0] + "\n" + sig_lines[1] + "\n", invalid},
      {"signature without global line", good_key,
       sig_lines[0] + "\n" + sig_lines[1] + "\n" + sig_lines[2] + "\n", invalid},
      {"trusted comment prefix missing", good_key,
       sig_lines[0] + "\n" + sig_lines[1] + "\ncomment: x\n" + sig_lines[3] + "\n", invalid},
      {"global signature short", good_key,
       sig_lines[0] + "\n" + sig_lines[1] + "\n" + sig_lines[2] + "\n" +
           sig_lines[3].substr(0, 84) + "\n",
       invalid},
      {"signature algorithm XD", good_key,
       sig_lines[0] + "\n" + with_algorithm(sig_lines[1], "XD") + "\n" + sig_lines[2] + "\n" +
           sig_lines[3] + "\n",
       invalid},
      {"signature algorithm EE", good_key,
       sig_lines[0] + "\n" + with_algorithm(sig_lines[1], "EE") + "\n" + sig_lines[2] + "\n" +
           sig_lines[3] + "\n",
       unsupported},
      // "ED" relabelled "Ed" is well formed but now claims to sign the raw data.
      {"signature relabelled Ed", good_key,
       sig_lines[0] + "\n" + with_algorithm(sig_lines[1], "Ed") + "\n" + sig_lines[2] + "\n" +
           sig_lines[3] + "\n",
       "The signature verification failed"},
      {"CRLF line ends", good_key,
       sig_lines[0] + "\r\n" + sig_lines[1] + "\r\n" + sig_lines[2] + "\r\n" + sig_lines[3] +
           "\r\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result =
        verify_update_signature(bytes_of(data), base64(c.key), base64(c.sig), {"0.3.0", false});
    expect_outcome(result, c.error);
  }
}

TEST(MinisignText, Base64AndUtf8Failures) {
  // The space and the "!" are outside the base64 alphabet, so decoding fails before UTF-8 is
  // looked at.
  auto not_base64 = decode_minisign_text("not base64!");
  ASSERT_FALSE(not_base64.has_value());
  EXPECT_EQ(not_base64.error().code(), ErrorCode::kBase64);
  EXPECT_FALSE(not_base64.error().message().empty());

  // "//79" is the bytes FF FE FD: base64 but not UTF-8.
  auto not_utf8 = decode_minisign_text("//79");
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().code(), ErrorCode::kNotUtf8);
  const std::string message = not_utf8.error().message();
  // The message must quote the refused text itself and mention both base64 and the ".sig" file.
  EXPECT_NE(message.find("\"//79\""), std::string::npos) << message;
  EXPECT_NE(message.find("base64"), std::string::npos) << message;
  EXPECT_NE(message.find("\".sig\""), std::string::npos) << message;

  // The key is decoded before the signature, so its failure comes first.
  auto both_bad = verify_update_signature({}, "//79", "not base64!", {"0.3.0", false});
  ASSERT_FALSE(both_bad.has_value());
  EXPECT_EQ(both_bad.error().code(), ErrorCode::kNotUtf8);
}

}  // namespace
}  // namespace vellico::update
