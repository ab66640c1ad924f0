/*
 * Checks MIME type parsing and serialization, and below them the HTTP token and quoted-string
 * helpers. Parsing turns text into a type with ordered parameters, and serializing writes it back
 * in a normal form, so many tests compare the round trip and not the fields. Whether a value is a
 * token decides if it is written with quotes.
 */
#include "web/mime/mime_type.h"

#include <gtest/gtest.h>

#include <string>

#include "web/mime/http_syntax.h"

namespace vellico::web::mime {
namespace {

TEST(MimeType, RecordKeepsParameterOrderAndFirstValue) {
  // Outer whitespace goes, and the type and parameter names become lower case. The second "b" is
  // ignored, which leaves three parameters.
  const auto parsed = parse(" Text/HTML ; b=2;A=1; b=3 ;c=\"x y\"\t");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->essence(), "text/html");
  ASSERT_EQ(parsed->parameters.size(), 3u);
  EXPECT_EQ(parsed->parameters[0].first, "b");
  EXPECT_EQ(parsed->parameters[1].first, "a");
  EXPECT_EQ(parsed->parameter("b"), "2");
  EXPECT_EQ(parsed->parameter("c"), "x y");
  EXPECT_FALSE(parsed->parameter("d").has_value());
  EXPECT_EQ(serialize(*parsed), "text/html;b=2;a=1;c=\"x y\"");
}

// Values may hold U+0080..U+00FF (two UTF-8 bytes each) but nothing above, and no malformed
// UTF-8; such a parameter is dropped, the type survives.
TEST(MimeType, ParameterValuesAreLatin1CodePointsOnly) {
  // C3 BF is U+00FF, the highest code point allowed. It is no token character, so the value gains
  // quotes.
  EXPECT_EQ(serialize(parse("a/b;x=\xC3\xBF").value()), "a/b;x=\"\xC3\xBF\"");
  EXPECT_EQ(serialize(parse("a/b;x=\xC2\x80;y=1").value()), "a/b;x=\"\xC2\x80\";y=1");
  EXPECT_EQ(serialize(parse("a/b;x=\xC4\x80;y=1").value()), "a/b;y=1");      // U+0100
  EXPECT_EQ(serialize(parse("a/b;x=\xE2\x80\xA0;y=1").value()), "a/b;y=1");  // U+2020
  EXPECT_EQ(serialize(parse("a/b;x=\xC3;y=1").value()), "a/b;y=1");          // truncated sequence
  EXPECT_EQ(serialize(parse("a/b;x=\xBF;y=1").value()), "a/b;y=1");          // lone continuation
  // The type itself must be a token, so here the whole parse fails.
  EXPECT_FALSE(parse("\xC3\xA9/b").has_value());
}

TEST(MimeType, EmptyAndQuotedValuesSerializeQuoted) {
  EXPECT_EQ(serialize(parse("a/b;x=\"\"").value()), "a/b;x=\"\"");
  EXPECT_EQ(serialize(parse("a/b;x=\"q\\\"\\\\\"").value()), "a/b;x=\"q\\\"\\\\\"");
  // Quotes in the input are not remembered: a value that is a token loses them.
  EXPECT_EQ(serialize(parse("a/b;x=\"tok\"").value()), "a/b;x=tok");
}

TEST(HttpSyntax, TokenAndQuotedStringClasses) {
  EXPECT_TRUE(is_http_token("!#$%&'*+-.^_`|~09azAZ"));
  for (const char c : std::string_view("\"(),/:;<=>?@[\\]{} \t\x7f")) {
    EXPECT_FALSE(is_http_token_code_point(c)) << static_cast<int>(c);
  }
  EXPECT_FALSE(is_http_token(""));
  // Empty text passes here but is no token, which is why an empty value is written as "".
  EXPECT_TRUE(is_http_quoted_string_tokens(""));
  EXPECT_TRUE(is_http_quoted_string_tokens("\t ~\"\\"));
  EXPECT_FALSE(is_http_quoted_string_tokens("\x7f"));
  EXPECT_FALSE(is_http_quoted_string_tokens("\n"));
}

// The examples of https://fetch.spec.whatwg.org/#collect-an-http-quoted-string
TEST(HttpSyntax, CollectQuotedString) {
  struct Case {
    std::string_view input;
    std::string_view value;
    std::string_view raw;
    // Index just past the closing quote, or the input's length if there is none.
    std::size_t end;
  };
  const Case cases[] = {
      {"\"\\", "\\", "\"\\", 2},
      {"\"Hello\" World", "Hello", "\"Hello\"", 7},
      {"\"Hello \\\\ World\\\"\"", "Hello \\ World\"", "\"Hello \\\\ World\\\"\"", 18},
  };
  for (const auto& c : cases) {
    std::size_t position = 0;
    EXPECT_EQ(collect_http_quoted_string(c.input, position, ExtractValue::kYes), c.value);
    EXPECT_EQ(position, c.end) << c.input;
    // The call above moved the position, so it has to go back to the opening quote.
    position = 0;
    EXPECT_EQ(collect_http_quoted_string(c.input, position, ExtractValue::kNo), c.raw);
  }
}

}  // namespace
}  // namespace vellico::web::mime
