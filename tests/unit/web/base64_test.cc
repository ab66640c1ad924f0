/*
 * Checks two base64 decoders and the encoder against fixed texts and against each other. The
 * strict decoder must undo what the encoder writes and reject everything else in the tables with a
 * kind, an offset and a message. The forgiving one is then tried on inputs that the strict one
 * refuses, along with some that both refuse.
 */
#include "web/base64/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellico::web::base64 {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// RFC 4648 §10 test vectors, both directions.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encode(plain), encoded);
    const auto decoded = decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::vector<std::uint8_t> all(256);
  // Descending values put 255, 254, 253 first. Their bits split into 63, 63, 59, 61, which encode
  // as //79, so the last check also covers the slash digit.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and so on up to 222 go
  // through no padding, two signs and one sign in turn.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::span<const std::uint8_t> slice(all.data(), length);
    const std::string text = encode(slice);
    EXPECT_EQ(decode(text).value(), std::vector<std::uint8_t>(slice.begin(), slice.end()));
  }
  EXPECT_EQ(encode(std::span<const std::uint8_t>(all.data(), 3)), "//79");
}

TEST(Base64, DecodeErrorsNameTheFaultAndPlace) {
  struct Case {
    std::string_view text;
    DecodeErrorKind kind;
    std::size_t offset;
    std::string_view message;
  };
  // The length is checked first: the text with a newline at offset 4 is 9 long and reports the
  // length, while the one with a space is 8 long and reports the character. For trailing bits, h
  // is 33, or 100001, and one byte uses just its top two bits, leaving 0001 where zeros are
  // required.
  const Case cases[] = {
      {"Zm9", DecodeErrorKind::kInvalidLength, 3,
       "invalid base64 length 3 (must be a multiple of 4)"},
      {"Zm9vY", DecodeErrorKind::kInvalidLength, 5,
       "invalid base64 length 5 (must be a multiple of 4)"},
      {"Zm%v", DecodeErrorKind::kInvalidCharacter, 2, "invalid base64 character '%' at offset 2"},
      {"Zm9v Zg=", DecodeErrorKind::kInvalidCharacter, 4,
       "invalid base64 character byte 0x20 at offset 4"},  // RFC 4648 §3.3: no whitespace
      {"Zm9v\nYmFy", DecodeErrorKind::kInvalidLength, 9,
       "invalid base64 length 9 (must be a multiple of 4)"},
      {"Zm-v", DecodeErrorKind::kInvalidCharacter, 2,
       "invalid base64 character '-' at offset 2"},  // base64url digit
      {"Zg=v", DecodeErrorKind::kInvalidPadding, 2, "invalid base64 padding at offset 2"},
      {"Zg==Zm8=", DecodeErrorKind::kInvalidPadding, 2, "invalid base64 padding at offset 2"},
      {"Z===", DecodeErrorKind::kInvalidPadding, 1, "invalid base64 padding at offset 1"},
      {"====", DecodeErrorKind::kInvalidPadding, 0, "invalid base64 padding at offset 0"},
      {"Zh==", DecodeErrorKind::kNonZeroTrailingBits, 1,
       "invalid last base64 character 'h' at offset 1 (non-zero trailing bits)"},
      {"Zm9=", DecodeErrorKind::kNonZeroTrailingBits, 2,
       "invalid last base64 character '9' at offset 2 (non-zero trailing bits)"},
  };
  for (const auto& c : cases) {
    const auto result = decode(c.text);
    // Has to be an ASSERT, as error() may be read only when decoding failed.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().kind, c.kind) << c.text;
    EXPECT_EQ(result.error().offset, c.offset) << c.text;
    EXPECT_EQ(result.error().message(), c.message) << c.text;
  }
}

// Forgiving decode accepts what strict decode does, and more: whitespace, missing padding and
// non-zero trailing bits.
TEST(Base64, ForgivingDecodeIsLooserThanStrict) {
  EXPECT_EQ(forgiving_decode("Zm9vYg==").value(), bytes_of("foob"));
  EXPECT_EQ(forgiving_decode(" Zm9v\nYg ").value(), bytes_of("foob"));
  EXPECT_EQ(forgiving_decode("Zm9vYg").value(), bytes_of("foob"));
  EXPECT_EQ(forgiving_decode("Zh").value(), bytes_of("f"));
  // Five digits leave one over, and its 6 bits cannot fill a byte. Padding may be missing
  // altogether, but when present it must complete the group of four, so the single sign in the
  // next line is refused.
  EXPECT_FALSE(forgiving_decode("Zm9vY").has_value());
  EXPECT_FALSE(forgiving_decode("Zm9vYg=").has_value());
  EXPECT_FALSE(forgiving_decode("Zm-v").has_value());
}

}  // namespace
}  // namespace vellico::web::base64
