// The bounded JSON reading: the nesting limit, the library's own syntax errors, the value it
// builds, repeated keys, and how error messages name a value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "web/json/reader.h"

namespace vellico::web::json {
namespace {

// Writes all openers, then all closers: depth 2 gives "[[]]". The innermost array is empty and
// counts as a level itself.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Depth 2 gives {"a":{"a":null}}. The null is a scalar and adds no level, so the count matches
// nested_arrays. There is no whitespace, which lets a test compare the text with dump() directly.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "null";
  text.append(depth, '}');
  return text;
}

TEST(JsonReader, NestingIsBoundedForArraysAndObjects) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<ErrorKind> error;  // nothing: accepted
  };
  // The side-by-side row has one outer array plus 127 levels in each half, so it peaks at 128. It
  // passes only if the depth goes down again when a container closes; a count of all containers
  // opened would reach 255 and refuse it.
  const Case cases[] = {
      {"arrays at the limit", nested_arrays(kMaxDepth), std::nullopt},
      {"arrays one deeper", nested_arrays(kMaxDepth + 1), ErrorKind::kTooDeep},
      {"arrays 100,000 deep", nested_arrays(100'000), ErrorKind::kTooDeep},
      {"objects at the limit", nested_objects(kMaxDepth), std::nullopt},
      {"objects one deeper", nested_objects(kMaxDepth + 1), ErrorKind::kTooDeep},
      {"objects 100,000 deep", nested_objects(100'000), ErrorKind::kTooDeep},
      // Refused at the limit, before the missing closers would make it a syntax error.
      {"unclosed arrays 100,000 deep", std::string(100'000, '['), ErrorKind::kTooDeep},
      {"deep value under a shallow key", R"({"ok":1,"deep":)" + nested_arrays(100'000) + "}",
       ErrorKind::kTooDeep},
      {"at the limit, twice side by side",
       "[" + nested_arrays(kMaxDepth - 1) + "," + nested_objects(kMaxDepth - 1) + "]",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace shows the row's name, not its text, because the deepest object text runs to
    // 600,004 characters.
    SCOPED_TRACE(c.name);
    auto value = parse(c.text);
    auto ordered = parse_ordered(c.text);
    // Both readers have run on the text by now, so each row holds the plain and the ordered one to
    // the same limit.
    if (!c.error) {
      ASSERT_TRUE(value.has_value()) << value.error().message;
      ASSERT_TRUE(ordered.has_value()) << ordered.error().message;
      // The whole depth was built: it serializes back to the text.
      EXPECT_EQ(value->dump(), c.text);
      EXPECT_EQ(ordered->value.dump(), c.text);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().kind, *c.error);
      // The inputs are built from kMaxDepth, while this line pins the number that the message
      // shows.
      EXPECT_EQ(value.error().message, "JSON nested deeper than 128 levels");
      ASSERT_FALSE(ordered.has_value());
      EXPECT_EQ(ordered.error().kind, *c.error);
    }
  }
}

TEST(JsonReader, SyntaxErrorsCarryTheLibrarysMessage) {
  struct Case {
    std::string text;
    const char* message_part;
  };
  // 0xFF never occurs in UTF-8, and C0 AF is an overlong form of "/". "1e400" is well-formed JSON
  // but does not fit a double; it is still reported as kSyntax.
  const Case cases[] = {
      {"", "unexpected end of input"},
      {"{", "parse error"},
      {"[1,]", "unexpected ']'"},
      {"1 2", "expected end of input"},
      {"\"\xff\"", "ill-formed UTF-8 byte"},
      {"[\"a\xc0\xaf\"]", "ill-formed UTF-8 byte"},
      {"1e400", "number overflow"},
      {"{'a':1}", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse(c.text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().kind, ErrorKind::kSyntax);
    EXPECT_NE(value.error().message.find(c.message_part), std::string::npos)
        << value.error().message;
    // The message is the one the library's own reading gives for the same text.
    try {
      // The handler below catches the library's base exception type, because the number overflow
      // is thrown as an out-of-range error and not as a parse error.
      const auto accepted = nlohmann::json::parse(c.text);
      ADD_FAILURE() << "the library accepted it as " << accepted;
    } catch (const nlohmann::json::exception& e) {
      EXPECT_EQ(value.error().message, e.what());
    }
  }
}

TEST(JsonReader, BuildsTheSameValueAsTheLibrary) {
  // The long number is 2^64 - 1, the largest unsigned 64-bit value. The escapes have to be
  // decoded, and whitespace between tokens must leave no trace in the value.
  const char* texts[] = {
      R"({"a":[1,-2,3.5,"s\u00e9\n",true,false,null,{},[]],"b":{"c":[[{"d":18446744073709551615}]]}})",
      R"("just a string")",
      "-0",
      "  [ 1 , { } ]  ",
      // A repeated key keeps its last value.
      R"({"k":1,"k":{"x":2}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto value = parse(text);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(*value, nlohmann::json::parse(text));
    auto ordered = parse_ordered(text);
    ASSERT_TRUE(ordered.has_value()) << ordered.error().message;
    // Compared with the library's ordered type, which keeps keys in insertion order where the
    // plain one sorts them.
    EXPECT_EQ(ordered->value, nlohmann::ordered_json::parse(text));
  }
}

TEST(JsonReader, OrderedDocumentKeepsKeyOrderAndNotesEveryRepeat) {
  auto document = parse_ordered(R"({"z":1,"b":{"x":1,"x":2},"l":[0,{"y":1,"y":2}],"z":3})");
  ASSERT_TRUE(document.has_value()) << document.error().message;
  // A repeated key keeps its first position but takes its last value, so "z" still leads and now
  // holds 3.
  EXPECT_EQ(document->value.dump(), R"({"z":3,"b":{"x":2},"l":[0,{"y":2}]})");
  using Pointer = nlohmann::ordered_json::json_pointer;
  // Repeats are listed in the order they are met while reading: the second "z" closes the
  // document, so it comes last although "z" was the first key. Array elements appear in the path
  // by index, as in /l/1/y.
  EXPECT_EQ(document->duplicate_keys,
            (std::vector<Pointer>{Pointer("/b/x"), Pointer("/l/1/y"), Pointer("/z")}));
}

TEST(JsonReader, ErrorTextsNameArraysAndObjectsByTheirType) {
  struct Case {
    nlohmann::json value;
    const char* shown;
  };
  const Case cases[] = {
      {nlohmann::json::array({1, nlohmann::json::array({2})}), "array"},
      {nlohmann::json::array(), "array"},
      {nlohmann::json{{"a", 1}}, "object"},
      {nlohmann::json::object(), "object"},
      {42, "42"},
      {-1.5, "-1.5"},
      {true, "true"},
      {nullptr, "null"},
      {"text", "\"text\""},
      // A string that is not UTF-8 (never one the reader made) is still shown, repaired.
      {std::string("a\xff"), "\"a\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    // The library's dump() throws on malformed UTF-8 by default, so the last row also checks that
    // describing a bad value does not raise an error of its own. The stray byte comes out as
    // U+FFFD, which is EF BF BD.
    EXPECT_EQ(describe_for_error(c.value), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace vellico::web::json
