// The test vector of the Z85 specification.
#include <gtest/gtest.h>

#include "tests/support/testdata.h"
#include "web/z85/z85.h"

namespace vellico::web::z85 {
namespace {

TEST(Z85Vectors, EncodeAndDecode) {
  const auto suite = testing::read_testdata_json("z85/vectors.json");
  EXPECT_EQ(suite.at("alphabet").get<std::string>(), kAlphabet);
  // An empty list would let the loop pass without comparing anything, so the test stops here.
  ASSERT_FALSE(suite.at("vectors").empty());
  for (const auto& vector : suite.at("vectors")) {
    const auto bytes = vector.at("bytes").get<std::vector<std::uint8_t>>();
    const auto text = vector.at("z85").get<std::string>();
    // Each direction is checked against the listed pair, so two functions that only agree with
    // each other still fail.
    EXPECT_EQ(encode(bytes).value(), text);
    EXPECT_EQ(decode(text).value(), bytes);
  }
}

}  // namespace
}  // namespace vellico::web::z85
