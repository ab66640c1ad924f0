/*
 * Pins the Z85 codec at its edges: four bytes become five digits, input that does not fill whole
 * groups is rejected in both directions, and a failure comes back as a result without a value.
 */
#include "web/z85/z85.h"

#include <gtest/gtest.h>

#include <array>

namespace vellico::web::z85 {
namespace {

TEST(Z85, SixteenZeroBytesAreTwentyZeros) {
  const std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(encode(zeros).value(), "00000000000000000000");
}

// 0xffffffff is 82, 23, 54, 12, 0 in base 85, most significant digit first.
TEST(Z85, AllOnesIsTheLargestFrame) {
  const std::array<std::uint8_t, 4> ones{0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(encode(ones).value(), "%nSc0");
  EXPECT_EQ(decode("%nSc0").value(), std::vector<std::uint8_t>(ones.begin(), ones.end()));
}

TEST(Z85, RejectsBadLengthsAndCharacters) {
  const std::array<std::uint8_t, 3> three{1, 2, 3};
  EXPECT_FALSE(encode(three).has_value());
  EXPECT_FALSE(decode("abcd").has_value());
  EXPECT_FALSE(decode("abc\"e").has_value());  // '"' is not a digit
  EXPECT_FALSE(decode("#####").has_value());   // 85^5 - 1 does not fit 32 bits
}

}  // namespace
}  // namespace vellico::web::z85
