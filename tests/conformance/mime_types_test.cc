// WPT mimesniff suites: parse each input as a MIME type and compare the serialization.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testdata.h"
#include "web/mime/mime_type.h"

namespace vellico::web::mime {
namespace {

// Runs every {input, output} object of `file` (strings are section titles); output null means
// the parse must fail. Returns the number of cases run.
int run_suite(const std::string& file) {
  const auto suite = testing::read_testdata_json(file);
  int cases = 0;
  for (const auto& entry : suite) {
    if (entry.is_string()) continue;
    const auto input = entry.at("input").get<std::string>();
    const auto parsed = parse(input);
    if (entry.at("output").is_null()) {
      EXPECT_FALSE(parsed.has_value()) << "input: " << input << " gave " << serialize(*parsed);
    } else {
      const auto expected = entry.at("output").get<std::string>();
      if (parsed) {
        EXPECT_EQ(serialize(*parsed), expected) << "input: " << input;
        // A serialization parses back to itself.
        const auto again = parse(expected);
        EXPECT_TRUE(again && serialize(*again) == expected) << "reparse of: " << expected;
      } else {
        ADD_FAILURE() << "input: " << input << " failed; expected " << expected;
      }
    }
    ++cases;
  }
  return cases;
}

TEST(WptMimeTypes, MimeTypesJson) {
  EXPECT_EQ(run_suite("wpt-mimesniff/mime-types.json"), 74);
}

TEST(WptMimeTypes, GeneratedMimeTypesJson) {
  EXPECT_EQ(run_suite("wpt-mimesniff/generated-mime-types.json"), 881);
}

}  // namespace
}  // namespace vellico::web::mime
