/*
 * Checks that invoke keys are Z85 text of a fixed length and that two fresh ones differ.
 */
#include "shell/invoke_key.h"

#include <gtest/gtest.h>

#include "web/z85/z85.h"

namespace vellico::shell {
namespace {

TEST(InvokeKey, SixteenZeroBytesAreTwentyZeros) {
  EXPECT_EQ(invoke_key_from_bytes({}), "00000000000000000000");
}

TEST(InvokeKey, FreshKeysAreTwentyZ85CharactersAndDiffer) {
  const std::string a = make_invoke_key();
  const std::string b = make_invoke_key();
  EXPECT_NE(a, b);
  for (const auto& key : {a, b}) {
    // Must stop here on a wrong length, because the decode result below is dereferenced without a
    // check.
    ASSERT_EQ(key.size(), kInvokeKeyLength);
    EXPECT_EQ(key.find_first_not_of(web::z85::kAlphabet), std::string::npos) << key;
    EXPECT_EQ(web::z85::decode(key)->size(), kInvokeKeyBytes);
  }
}

}  // namespace
}  // namespace vellico::shell
