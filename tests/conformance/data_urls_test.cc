// WPT fetch/data-urls data-urls.json: each input goes through the URL parser, then the data:
// URL processor. An input the URL parser rejects must be a failure case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "web/data_url/data_url.h"
#include "web/url/url.h"

namespace vellico::web::data_url {
namespace {

TEST(WptDataUrls, DataUrlsJson) {
  const auto suite = testing::read_testdata_json("wpt-data-urls/data-urls.json");
  ASSERT_EQ(suite.size(), 70u);
  for (const auto& entry : suite) {
    const auto input = entry.at(0).get<std::string>();
    const auto parsed = url::parse(input);
    if (entry.at(1).is_null()) {
      EXPECT_FALSE(parsed && process(*parsed)) << "input: " << input;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << "input: " << input << ": " << url::to_string(parsed.error());
    const auto result = process(*parsed);
    ASSERT_TRUE(result.has_value()) << "input: " << input;
    EXPECT_EQ(mime::serialize(result->mime_type), entry.at(1).get<std::string>())
        << "input: " << input;
    EXPECT_EQ(result->body, entry.at(2).get<std::vector<std::uint8_t>>()) << "input: " << input;
  }
}

}  // namespace
}  // namespace vellico::web::data_url
