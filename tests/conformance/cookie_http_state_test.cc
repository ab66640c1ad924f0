// The http-state suite (RFC 6265 parsing and Cookie header generation) and its cookie-date
// tables, read from the public test data at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/testdata.h"
#include "web/cookie/cookie_date.h"
#include "web/cookie/cookie_store.h"
#include "web/cookie/set_cookie.h"
#include "web/url/url.h"

namespace vellico::web::cookie {
namespace {

using namespace std::chrono_literals;

// Some cases carry real Expires dates (2019, 2027): the suite's clock is the day of its last
// change.
constexpr Time kSuiteNow = std::chrono::sys_days{std::chrono::year{2017} / 8 / 9};

// Cases where this store departs from the suite on purpose. Each must still fail, so the list
// cannot go stale.
const std::map<std::string, std::string, std::less<>> kKnownDepartures = {
    // RFC 6265bis refuses a cookie with a control character; the case expects the value cut
    // at the NUL / CR. Either way the byte never reaches a request header.
    {"disabled-chromium0022", "control character: cookie refused, suite truncates"},
    {"disabled-chromium0023", "control character: cookie refused, suite truncates"},
    // Read at ".../f%6Fo/bar", the case expects a cookie for ".../foo/bar": paths compare
    // as the URL holds them, without percent-decoding, as RFC 6265 §5.1.4 does.
    {"disabled-path0029", "request path not percent-decoded"},
};

std::string location_of(const std::string& case_name) {
  std::istringstream lines(
      vellico::testing::read_testdata("http-state/tests/data/parser/" + case_name + "-test"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("Location: ")) return line.substr(10);
  }
  return "http://home.example.org:8888/cookie-parser-result?" + case_name;
}

TEST(HttpState, ParserCases) {
  const nlohmann::json cases =
      vellico::testing::read_testdata_json("http-state/tests/data/parser.json");
  ASSERT_TRUE(cases.is_array());
  ASSERT_EQ(cases.size(), 222u);

  int passed = 0;
  std::set<std::string> departures_seen;
  for (const auto& test : cases) {
    // Case "OPTIONAL_DOMAIN0030" lives in the files "optional-domain0030-*".
    std::string name = to_ascii_lower(test.at("test").get<std::string>());
    std::replace(name.begin(), name.end(), '_', '-');
    const auto set_url = url::parse("http://home.example.org:8888/cookie-parser?" + name);
    ASSERT_TRUE(set_url.has_value());
    // The Location is absolute or a path resolved against the address that set the cookies.
    const auto result_url = url::parse(location_of(name), &*set_url);
    ASSERT_TRUE(result_url.has_value()) << name;

    CookieStore store;
    const Request set_request = make_request(*set_url);
    for (const auto& received : test.at("received")) {
      if (auto parsed = parse_set_cookie(received.get<std::string>())) {
        store.store(*parsed, set_request, kSuiteNow);
      }
    }

    std::optional<std::string> expected;
    for (const auto& sent : test.at("sent")) {
      expected = (expected ? *expected + "; " : std::string()) +
                 sent.at("name").get<std::string>() + "=" + sent.at("value").get<std::string>();
    }
    const auto actual = store.cookie_header(make_request(*result_url), kSuiteNow);

    if (kKnownDepartures.contains(name)) {
      EXPECT_NE(actual, expected) << name << " is listed as a departure but passes";
      departures_seen.insert(name);
      continue;
    }
    EXPECT_EQ(actual, expected) << "case " << name << " read at " << result_url->href();
    if (actual == expected) ++passed;
  }
  EXPECT_EQ(departures_seen.size(), kKnownDepartures.size());
  std::printf("http-state: %d of %zu cases pass, %zu known departures\n", passed, cases.size(),
              kKnownDepartures.size());
}

// Both date tables hold {test, expected}: the expected time as an HTTP date, or null.
void check_date_table(const nlohmann::json& table, std::string_view file) {
  ASSERT_TRUE(table.is_array()) << file;
  ASSERT_FALSE(table.empty()) << file;
  for (const auto& example : table) {
    const std::string input = example.at("test").get<std::string>();
    const std::optional<Time> parsed = parse_cookie_date(input);
    if (example.at("expected").is_null()) {
      EXPECT_FALSE(parsed.has_value()) << file << ": \"" << input << "\" should not parse";
    } else {
      ASSERT_TRUE(parsed.has_value()) << file << ": \"" << input << "\" should parse";
      // The tables' weekdays are not always right ("Thu Apr 18 2007" is a Wednesday, and
      // the expectation says so); the day and time after the weekday are what count.
      const std::string expected = example.at("expected").get<std::string>();
      EXPECT_EQ(format_http_date(*parsed).substr(5), expected.substr(5))
          << file << ": \"" << input << "\"";
    }
  }
}

TEST(HttpState, CookieDateExamples) {
  check_date_table(
      vellico::testing::read_testdata_json("http-state/tests/data/dates/examples.json"),
      "examples.json");
}

TEST(HttpState, CookieDateBsdExamples) {
  check_date_table(
      vellico::testing::read_testdata_json("http-state/tests/data/dates/bsd-examples.json",
                                           /*strip_line_comments=*/true),
      "bsd-examples.json");
}

}  // namespace
}  // namespace vellico::web::cookie
