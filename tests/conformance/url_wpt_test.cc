// The web-platform-tests URL suites: urltestdata.json (parsing against a base, every component
// and the origin) and IdnaTestV2.json (domain to ASCII through the host parser, the way WPT's
// IdnaTestV2 harness drives it through "https://" + input + "/x").
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "web/url/url.h"

namespace vellico::web::url {
namespace {

using nlohmann::json;

// Compares one expected component; records a readable mismatch.
void expect_component(std::vector<std::string>& mismatches, const json& expected, const char* name,
                      std::string_view actual) {
  if (!expected.contains(name)) return;
  const auto want = expected.at(name).get<std::string>();
  if (want != actual) {
    mismatches.push_back(std::string(name) + ": want \"" + want + "\" got \"" +
                         std::string(actual) + "\"");
  }
}

// Runs one urltestdata case; returns its mismatches (empty when it passes).
std::vector<std::string> run_url_case(const json& test) {
  std::vector<std::string> mismatches;
  const auto input = test.at("input").get<std::string>();
  std::optional<Url> base;
  if (!test.at("base").is_null()) {
    auto parsed_base = parse(test.at("base").get<std::string>());
    if (!parsed_base) return {"base failed to parse"};
    base = std::move(*parsed_base);
  }
  const Url* base_ptr = base ? &*base : nullptr;
  auto url = parse(input, base_ptr);
  if (test.value("failure", false)) {
    if (url) mismatches.push_back("parsed to " + std::string(url->href()) + ", expected failure");
    if (can_parse(input, base_ptr)) mismatches.push_back("can_parse returned true");
    return mismatches;
  }
  if (!url) return {"failed to parse: " + std::string(to_string(url.error()))};
  if (!can_parse(input, base_ptr)) mismatches.push_back("can_parse returned false");
  expect_component(mismatches, test, "href", url->href());
  expect_component(mismatches, test, "protocol", url->protocol());
  expect_component(mismatches, test, "username", url->username());
  expect_component(mismatches, test, "password", url->password());
  expect_component(mismatches, test, "host", url->host());
  expect_component(mismatches, test, "hostname", url->hostname());
  expect_component(mismatches, test, "port", url->port());
  expect_component(mismatches, test, "pathname", url->pathname());
  expect_component(mismatches, test, "search", url->search());
  expect_component(mismatches, test, "hash", url->hash());
  if (test.contains("origin"))
    expect_component(mismatches, test, "origin", url->origin().serialize());
  // The href must parse back to itself.
  auto again = parse(url->href());
  if (!again || again->href() != url->href())
    mismatches.push_back("href does not reparse to itself");
  return mismatches;
}

std::string describe(const json& test) {
  std::string text = "input " + test.at("input").dump();
  if (test.contains("base") && !test.at("base").is_null())
    text += " base " + test.at("base").dump();
  return text;
}

TEST(UrlWpt, UrlTestData) {
  const json suite = testing::read_testdata_json("wpt-url/urltestdata.json");
  ASSERT_TRUE(suite.is_array());
  std::size_t cases = 0;
  for (const json& test : suite) {
    if (test.is_string()) continue;  // comments
    ++cases;
    for (const auto& mismatch : run_url_case(test))
      ADD_FAILURE() << describe(test) << ": " << mismatch;
  }
  // The July 2026 file holds 891 cases; a truncated or swapped file must not pass quietly.
  EXPECT_GE(cases, 800U);
}

// IdnaTestV2 cases that fail because the file was generated from the IDNA mapping table of a
// newer Unicode version than the one in the ICU this system links (ICU 72, Unicode 15.0).
// Any other failure, or one of these starting to pass (a newer ICU), fails the test, so the
// list stays exact.
const std::set<std::string> kIdnaExpectedFailures = {
    // U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to "ss" by ICU 72, to U+00DF by the newer table.
    "FA\u1E9E.de",
    "FA\u1E9E.DE",
    // Code points disallowed in ICU 72's table that the newer table maps or ignores (named).
    "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF",  // U+2F868 U+2F874 U+2F91F U+2F95F
                                                                 // U+2F9BF
    "=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0",      // U+10A0
    "\u2260\u1899\u226F.\uC1A3-\u1874\u10A0",                    // U+10A0
    "\U0001E925\U000E016E\uFF0E\u1844\u10AE",                    // U+10AE
    "\U0001E925\U000E016E.\u1844\u10AE",                         // U+10AE
    "\U0001E903\U000E016E.\u1844\u10AE",                         // U+10AE
    "\U0001E903.\u1844\u10AE",                                   // U+10AE
    "\U0001E903\U000E016E\uFF0E\u1844\u10AE",                    // U+10AE
    "\U0001E925.\u1844\u10AE",                                   // U+10AE
    "\u00DF\uFF61\U000102F3\u10AC\u0FB8",                        // U+10AC
    "\u00DF\u3002\U000102F3\u10AC\u0FB8",                        // U+10AC
    "SS\u3002\U000102F3\u10AC\u0FB8",                            // U+10AC
    "Ss\u3002\U000102F3\u10AC\u0FB8",                            // U+10AC
    "SS.\U000102F3\u10AC\u0FB8",                                 // U+10AC
    "Ss.\U000102F3\u10AC\u0FB8",                                 // U+10AC
    "SS\uFF61\U000102F3\u10AC\u0FB8",                            // U+10AC
    "Ss\uFF61\U000102F3\u10AC\u0FB8",                            // U+10AC
    "\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A",    // U+10BA
    "\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A",             // U+10BA
    "\u10BA\U000102F8.5\uD7F6\u103A",                            // U+10BA
    "\uA846\u3002\u2183\u0FB5\uB1AE-",                           // U+2183
    "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-",               // U+2183
    "\u2132\u17D2.=\u0338",                                      // U+2132
    "\u2132\u17D2.\u2260",                                       // U+2132
    "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235",                      // U+04C0
    "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC",          // U+04C0
    "\uA9D0\u04C0\u1BAA\u08F6.\uB235",                           // U+04C0
    "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC",               // U+04C0
    "\u3002\u3002\u10A3\u226F",                                  // U+10A3
    "\u3002\u3002\u10A3>\u0338",                                 // U+10A3
    "\u06B9\uFF0E\u1873\u115F",                                  // U+115F
    "\u06B9.\u1873\u115F",                                       // U+115F
    "SS\uAAF6\u18A5.\u22B6\u10C1\u10B6",                         // U+10B6 U+10C1
    "Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16",                         // U+10C1
    "\u10BA.\u03A3",                                             // U+10BA
    "\u10BA.\u03C2",                                             // U+10BA
    "\u10BA.\u03C3",                                             // U+10BA
    "\u10A1\u755D.<\u0338",                                      // U+10A1
    "\u10A1\u755D.\u226E",                                       // U+10A1
    "\U0001F57C\uFF0E\uFFA0",                                    // U+FFA0
    "\U0001F57C.\u1160",                                         // U+1160
    "\u03C2\u10C5\u3002\u075A",                                  // U+10C5
    "\u03A3\u10C5\u3002\u075A",                                  // U+10C5
    "\u03A3\u10C5.\u075A",                                       // U+10C5
    "\U00010A57.\u10A9\u10B5",                                   // U+10A9 U+10B5
    "\U00010A57.\u10A9\u2D15",                                   // U+10A9
    "\u10B5\u3002\u06F0\u226E\u00DF\u0745",                      // U+10B5
    "\u10B5\u3002\u06F0<\u0338\u00DF\u0745",                     // U+10B5
    "\u10B5\u3002\u06F0\u226ESS\u0745",                          // U+10B5
    "\u10B5\u3002\u06F0<\u0338SS\u0745",                         // U+10B5
    "\u10B5\u3002\u06F0\u226ESs\u0745",                          // U+10B5
    "\u10B5\u3002\u06F0<\u0338Ss\u0745",                         // U+10B5
    "\u10B5.\u06F0<\u0338SS\u0745",                              // U+10B5
    "\u10B5.\u06F0\u226ESS\u0745",                               // U+10B5
    "\u10B5.\u06F0\u226ESs\u0745",                               // U+10B5
    "\u10B5.\u06F0<\u0338Ss\u0745",                              // U+10B5
    "\u10B6\u0366.",                                             // U+10B6
    "\u08BB.\u10A3\U0001E012",                                   // U+10A3
    "\u650C\uABED.\u1896-\u10B8",                                // U+10B8
    "\U0001F0B4\u10AB.\u226E",                                   // U+10AB
    "\U0001F0B4\u10AB.<\u0338",                                  // U+10AB
    "\U0001D175\u30029\U0001E008\u4B3A1.",                       // U+1D175
    "\u17B4.\uCB87-",                                            // U+17B4
    "\u17B4.\u110D\u1170\u11AE-",                                // U+17B4
    "\u10C1\u10B16\u0318\u3002\u00DF\u1B03",                     // U+10B1 U+10C1
    "\u10C1\u10B16\u0318\u3002SS\u1B03",                         // U+10B1 U+10C1
    "\u10C1\u2D116\u0318\u3002Ss\u1B03",                         // U+10C1
    "\u10C1\u10B16\u0318.SS\u1B03",                              // U+10B1 U+10C1
    "\u10C1\u2D116\u0318.Ss\u1B03",                              // U+10C1
    // Code points unassigned in Unicode 15.0 (U+32931, U+32B9A), hence disallowed by ICU 72.
    "\U0003293120.\u97F3.\uA8661.",
    "\U00032B9A9\uA369\u17D3.ss",
    "\U00032B9A9\uA369\u17D3.SS",
};

// Runs one IdnaTestV2 case as WPT's harness does; returns its mismatches.
std::vector<std::string> run_idna_case(const json& test) {
  const auto input = test.at("input").get<std::string>();
  auto url = parse("https://" + input + "/x");
  if (test.at("output").is_null()) {
    if (url) return {"parsed to " + std::string(url->href()) + ", expected failure"};
    return {};
  }
  const auto output = test.at("output").get<std::string>();
  if (!url) return {"failed to parse: " + std::string(to_string(url.error()))};
  std::vector<std::string> mismatches;
  if (url->host() != output) mismatches.push_back("host " + std::string(url->host()));
  if (url->hostname() != output) mismatches.push_back("hostname " + std::string(url->hostname()));
  if (url->pathname() != "/x") mismatches.push_back("pathname " + std::string(url->pathname()));
  if (url->href() != "https://" + output + "/x")
    mismatches.push_back("href " + std::string(url->href()));
  return mismatches;
}

// JSON text with every lone surrogate escape ("\\ud900") replaced by "\\ufffd". The suites are
// written for JavaScript, whose URL API converts its argument to a scalar value string that
// way; the JSON reader here rejects lone surrogates outright.
std::string replace_lone_surrogates(const std::string& text) {
  const auto surrogate_at = [&](std::size_t pos, unsigned low, unsigned high) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return false;
    const unsigned value = static_cast<unsigned>(std::stoul(text.substr(pos + 2, 4), nullptr, 16));
    return value >= low && value <= high;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] != 'u') {  // any other escape, including "\\\\", is copied whole
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
      out += text.substr(i, 12);
      i += 11;
    } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out += text.substr(i, 6);
      i += 5;
    }
  }
  return out;
}

TEST(UrlWpt, IdnaTestV2) {
  const json suite = json::parse(
      replace_lone_surrogates(testing::read_testdata("wpt-url/IdnaTestV2.json")), nullptr, false);
  ASSERT_TRUE(suite.is_array());
  std::size_t cases = 0;
  for (const json& test : suite) {
    if (test.is_string()) continue;  // comments
    const auto input = test.at("input").get<std::string>();
    // WPT skips the empty input: "https:///x" would test the parser, not domain to ASCII.
    if (input.empty()) continue;
    ++cases;
    const auto mismatches = run_idna_case(test);
    const bool expected_to_fail = kIdnaExpectedFailures.contains(input);
    if (expected_to_fail && mismatches.empty()) {
      ADD_FAILURE() << "input " << json(input).dump()
                    << " now passes: drop it from kIdnaExpectedFailures";
    }
    if (!expected_to_fail) {
      for (const auto& mismatch : mismatches) {
        ADD_FAILURE() << "input " << json(input).dump() << " (" << test.value("comment", "")
                      << "): " << mismatch;
      }
    }
  }
  EXPECT_GE(cases, 2500U);
}

}  // namespace
}  // namespace vellico::web::url
