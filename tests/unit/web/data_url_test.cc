/*
 * Runs data URLs through process(), first as raw text and then as parsed URL records. A success
 * yields a MIME type, compared in its serialized form, and a body of bytes; a failure yields an
 * error kind.
 */
#include "web/data_url/data_url.h"

#include <gtest/gtest.h>

#include "web/url/url.h"

namespace vellico::web::data_url {
namespace {

TEST(DataUrl, PlainTextDefaultsToUsAscii) {
  const auto result = process("data:,Hello");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(mime::serialize(result->mime_type), "text/plain;charset=US-ASCII");
  EXPECT_EQ(result->body, (std::vector<std::uint8_t>{'H', 'e', 'l', 'l', 'o'}));
}

TEST(DataUrl, FailuresAreTold) {
  EXPECT_EQ(process("http://x/,a").error(), ProcessError::kNotDataUrl);
  EXPECT_EQ(process("data:text/plain").error(), ProcessError::kMissingComma);
  // One base64 digit carries 6 bits, too few for a byte, so a lone "a" is an error, not an empty
  // body.
  EXPECT_EQ(process("data:;base64,a").error(), ProcessError::kInvalidBase64);
  EXPECT_EQ(process("data:;base64,%ZZ").error(), ProcessError::kInvalidBase64);
  // Percent-decoded bytes at or above 0x80 are Latin-1 code points, never base64 digits.
  EXPECT_EQ(process("data:;base64,%C3%A1AA").error(), ProcessError::kInvalidBase64);
}

TEST(DataUrl, PercentDecodingKeepsStrayPercents) {
  // "%4a" decodes to "J". "%4%", "%g1" and the final "%" lack two hex digits, so they stay as
  // written.
  const auto result = process("data:,%4a%4%g1%");
  ASSERT_TRUE(result.has_value());
  const std::string body(result->body.begin(), result->body.end());
  EXPECT_EQ(body, "J%4%g1%");
}

TEST(DataUrl, Base64BodyIsPercentDecodedFirst) {
  // "%3d" turns into "=", and "AAE=" then decodes to 00 01. The marker matches in upper case too
  // and is left out of the MIME type.
  const auto result = process("data:image/png;param=1;BASE64,AAE%3d");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(mime::serialize(result->mime_type), "image/png;param=1");
  EXPECT_EQ(result->body, (std::vector<std::uint8_t>{0x00, 0x01}));
}

// The URL-record overload processes the serialization without the fragment, and only for
// the data scheme.
TEST(DataUrl, ParsedUrlDropsTheFragment) {
  const auto parsed = url::parse("DATA:text/plain;base64,SGk=#frag%2C");
  ASSERT_TRUE(parsed.has_value());
  const auto result = process(*parsed);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(mime::serialize(result->mime_type), "text/plain");
  EXPECT_EQ(result->body, (std::vector<std::uint8_t>{'H', 'i'}));
  EXPECT_EQ(process(url::parse("http://example.test/,x").value()).error(),
            ProcessError::kNotDataUrl);
  // The comma stands in the fragment, so none is left once that is dropped.
  EXPECT_EQ(process(url::parse("data:x#,y").value()).error(), ProcessError::kMissingComma);
}

}  // namespace
}  // namespace vellico::web::data_url
