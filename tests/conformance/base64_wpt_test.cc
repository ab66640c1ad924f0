// WPT fetch/data-urls base64.json: the forgiving-base64 decode of each input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "web/base64/base64.h"

namespace vellico::web::base64 {
namespace {

// Checks each entry's input string against the byte array beside it, or against null where the
// decoder must refuse the input.
TEST(WptForgivingBase64, Base64Json) {
  const auto suite = testing::read_testdata_json("wpt-data-urls/base64.json");
  // The exact count keeps a truncated data file from passing with fewer cases.
  ASSERT_EQ(suite.size(), 80u);
  for (const auto& entry : suite) {
    const auto input = entry.at(0).get<std::string>();
    const auto decoded = forgiving_decode(input);
    if (entry.at(1).is_null()) {
      EXPECT_FALSE(decoded.has_value()) << "input: " << input;
    } else {
      // ASSERT ends the test here, since the next line dereferences the result; the remaining
      // entries then go unchecked.
      ASSERT_TRUE(decoded.has_value()) << "input: " << input;
      EXPECT_EQ(*decoded, entry.at(1).get<std::vector<std::uint8_t>>()) << "input: " << input;
    }
  }
}

}  // namespace
}  // namespace vellico::web::base64
