// WPT fetch/data-urls data-urls.json: the data: URL processor.
//
// The processor works on the URL serialized without its fragment. Until the URL parser is
// available here, the test derives that text by a minimal step instead: it strips everything
// from the first "#". That equals the URL serializer's output only for inputs the URL parser
// passes through unchanged, so only those cases run; is_serialization_stable() picks them and
// the rest are listed by the SerializationNeedsUrlParser test.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/testdata.h"
#include "web/data_url/data_url.h"

namespace vellico::web::data_url {
namespace {

// True when the WHATWG URL parser would leave `input` unchanged (fragment aside): printable
// ASCII or space only, no leading or trailing space (the parser strips C0 control or space),
// a lower-case "data:" scheme followed by an opaque path (no "/", which would start a path or
// an authority the parser normalizes), no space right before "?" or "#" (encoded in opaque
// paths), and a query free of the characters the query percent-encode set changes.
bool is_serialization_stable(std::string_view input) {
  if (!input.starts_with("data:") || input.starts_with("data:/")) return false;
  if (input.empty() || input.front() == ' ' || input.back() == ' ') return false;
  bool in_query = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '#') return true;  // the fragment is dropped anyway
    if (c < 0x20 || c > 0x7e) return false;
    if ((c == '?') && i > 0 && input[i - 1] == ' ') return false;
    if (c == '?') in_query = true;
    if (in_query && (c == ' ' || c == '"' || c == '<' || c == '>')) return false;
  }
  return true;
}

std::string without_fragment(std::string_view input) {
  return std::string(input.substr(0, input.find('#')));
}

std::vector<std::pair<std::string, nlohmann::json>> load_cases() {
  std::vector<std::pair<std::string, nlohmann::json>> cases;
  for (const auto& entry : testing::read_testdata_json("wpt-data-urls/data-urls.json")) {
    cases.emplace_back(entry.at(0).get<std::string>(), entry);
  }
  return cases;
}

TEST(WptDataUrls, DataUrlsJson) {
  const auto cases = load_cases();
  ASSERT_EQ(cases.size(), 70u);
  int run = 0;
  for (const auto& [input, entry] : cases) {
    if (!is_serialization_stable(input)) continue;
    ++run;
    const auto result = process(without_fragment(input));
    if (entry.at(1).is_null()) {
      EXPECT_FALSE(result.has_value()) << "input: " << input;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << "input: " << input;
    EXPECT_EQ(mime::serialize(result->mime_type), entry.at(1).get<std::string>())
        << "input: " << input;
    EXPECT_EQ(result->body, entry.at(2).get<std::vector<std::uint8_t>>()) << "input: " << input;
  }
  EXPECT_EQ(run, 62);
}

// The cases left out above, so a change in the data or in the selection shows up here.
TEST(WptDataUrls, SerializationNeedsUrlParser) {
  std::vector<std::string> skipped;
  for (const auto& [input, entry] : load_cases()) {
    if (!is_serialization_stable(input)) skipped.push_back(input);
  }
  using namespace std::string_literals;
  const std::vector<std::string> expected = {
      "data://test/,X",      "data://test:test/,X",  "data:text/html    ;charset=x   ",
      "data:text/plain\f,X", "data:\f,%FF",          "data:\0,%FF"s,
      "data:\u2020,X",       "data:\u2020/\u2020,X",
  };
  EXPECT_EQ(skipped, expected);
}

}  // namespace
}  // namespace vellico::web::data_url
