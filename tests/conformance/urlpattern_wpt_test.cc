// The web-platform-tests URLPattern suite (urlpatterntestdata.json), run the way WPT's
// urlpatterntests.js runs it: construction (or its TypeError), every component's pattern
// string, test() and exec() with their inputs and groups.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testdata.h"
#include "web/urlpattern/urlpattern.h"

namespace vellico::web::urlpattern {
namespace {

using nlohmann::json;

// Cases known to fail, keyed by the case's pattern and inputs as JSON; each with its reason.
// Any other failure, and any of these passing, fails the suite.
const std::map<std::string, std::string>& expected_failures() {
  static const std::map<std::string, std::string> failures = {
      // The "v" flag's class set operations (difference "--" and intersection "&&") are not
      // in PCRE2 10.42 (Debian 12's); PCRE2 reads them as plain class members, so these
      // classes match different characters.
      {R"x([{"pathname":"/([[a-z]--a])"}] [{"pathname":"/z"}])x",
       "PCRE2 10.42 has no class set difference"},
      {R"x([{"pathname":"/([\\d&&[0-1]])"}] [{"pathname":"/0"}])x",
       "PCRE2 10.42 has no class set intersection"},
  };
  return failures;
}

UrlPatternInit init_from_json(const json& object) {
  UrlPatternInit init;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    const std::string name(kComponentNames[i]);
    if (object.contains(name)) {
      member(init, static_cast<ComponentName>(i)) = object.at(name).get<std::string>();
    }
  }
  if (object.contains("baseURL")) init.base_url = object.at("baseURL").get<std::string>();
  return init;
}

// The arguments of a constructor call or a test()/exec() call.
struct Arguments {
  std::optional<std::string> string_input;
  UrlPatternInit init_input;
  std::optional<std::string> base_url;
  Options options;
};

Arguments arguments_from_json(const json& list) {
  Arguments arguments;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& value = list[i];
    if (i == 0 && value.is_string()) {
      arguments.string_input = value.get<std::string>();
    } else if (i == 0) {
      arguments.init_input = init_from_json(value);
    } else if (value.is_string()) {
      // A string in the options' place would throw a TypeError of its own; the base URL
      // set from the object before it throws first.
      if (!arguments.base_url) arguments.base_url = value.get<std::string>();
    } else if (i == 1 && list.size() > 2) {
      // An object where the base URL goes: ECMAScript converts it to this string.
      arguments.base_url = "[object Object]";
    } else if (value.is_object()) {
      arguments.options.ignore_case = value.value("ignoreCase", false);
    }
  }
  return arguments;
}

std::expected<UrlPattern, Error> construct(const Arguments& arguments) {
  if (arguments.string_input) {
    return UrlPattern::create(*arguments.string_input, arguments.base_url, arguments.options);
  }
  // new URLPattern(init, baseURL) throws a TypeError; the C++ API has no such overload, so the
  // base URL is handed over the only way it can be, and the error is checked here.
  if (arguments.base_url) return std::unexpected(Error::kBaseUrlWithInit);
  return UrlPattern::create(arguments.init_input, arguments.options);
}

// The expected pattern string of one component, filled in as urlpatterntests.js does.
std::string expected_pattern_string(const json& entry, const std::string& component) {
  if (entry.contains("expected_obj") && entry.at("expected_obj").contains(component)) {
    return entry.at("expected_obj").at(component).get<std::string>();
  }
  const json& pattern = entry.at("pattern");
  std::optional<url::Url> base;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    if (auto parsed = url::parse(pattern[0].at("baseURL").get<std::string>())) base = *parsed;
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    if (auto parsed = url::parse(pattern[1].get<std::string>())) base = *parsed;
  }
  static const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (entry.contains("exactly_empty_components")) {
    for (const auto& name : entry.at("exactly_empty_components")) {
      if (name == component) return "";
    }
  }
  if (!pattern.empty() && pattern[0].is_object()) {
    if (pattern[0].contains(component) && !pattern[0].at(component).get<std::string>().empty()) {
      return pattern[0].at(component).get<std::string>();
    }
    for (const auto& name : earlier.at(component)) {
      if (pattern[0].contains(name)) return "*";
    }
  }
  if (base && component != "username" && component != "password") {
    if (component == "protocol") return std::string(base->scheme());
    if (component == "hostname") return std::string(base->hostname());
    if (component == "port") return std::string(base->port());
    if (component == "pathname") return std::string(base->pathname());
    if (component == "search")
      return std::string(base->search().substr(base->search().empty() ? 0 : 1));
    if (component == "hash") return std::string(base->hash().substr(base->hash().empty() ? 0 : 1));
  }
  return "*";
}

const ComponentResult& component_result(const Result& result, std::size_t index) {
  const std::array<const ComponentResult*, kComponentCount> slots = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  return *slots[index];
}

// Runs one case; returns its mismatches (empty when it passes).
std::vector<std::string> run_case(const json& entry) {
  std::vector<std::string> problems;
  const Arguments pattern_arguments = arguments_from_json(entry.at("pattern"));
  auto pattern = construct(pattern_arguments);
  if (entry.contains("expected_obj") && entry.at("expected_obj") == "error") {
    if (pattern) problems.push_back("constructed, expected a TypeError");
    return problems;
  }
  if (!pattern) return {"construction failed: " + std::string(to_string(pattern.error()))};
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    const std::string name(kComponentNames[i]);
    const std::string want = expected_pattern_string(entry, name);
    const std::string& got = pattern->component(static_cast<ComponentName>(i));
    if (want != got) problems.push_back(name + ": want \"" + want + "\" got \"" + got + "\"");
  }

  const json inputs = entry.value("inputs", json::array());
  const Arguments input_arguments = arguments_from_json(inputs);
  const json& expected = entry.contains("expected_match") ? entry.at("expected_match") : json();
  std::expected<bool, Error> tested = false;
  std::expected<std::optional<Result>, Error> executed = std::nullopt;
  if (input_arguments.string_input) {
    tested = pattern->test(*input_arguments.string_input, input_arguments.base_url);
    executed = pattern->exec(*input_arguments.string_input, input_arguments.base_url);
  } else {
    tested = pattern->test(input_arguments.init_input, input_arguments.base_url);
    executed = pattern->exec(input_arguments.init_input, input_arguments.base_url);
  }
  if (expected == "error") {
    if (tested || executed) problems.push_back("test/exec succeeded, expected a TypeError");
    return problems;
  }
  if (!tested || !executed) return {"test/exec failed with an error"};
  if (*tested != expected.is_object()) problems.push_back("test() returned the wrong result");
  if (!expected.is_object()) {
    if (executed->has_value()) problems.push_back("exec() matched, expected null");
    return problems;
  }
  if (!executed->has_value()) return {"exec() returned null"};
  const Result& result = **executed;

  const json& expected_inputs = expected.contains("inputs") ? expected.at("inputs") : inputs;
  const std::size_t expected_input_count = expected_inputs.empty() ? 1 : expected_inputs.size();
  if (result.inputs.size() != expected_input_count) {
    problems.push_back("exec() inputs: wrong count");
  } else {
    for (std::size_t i = 0; i < expected_inputs.size(); ++i) {
      const json& want = expected_inputs[i];
      if (want.is_string()) {
        const auto* got = std::get_if<std::string>(&result.inputs[i]);
        if (got == nullptr || *got != want.get<std::string>()) {
          problems.push_back("exec() inputs[" + std::to_string(i) + "] differs");
        }
      } else {
        const auto* got = std::get_if<UrlPatternInit>(&result.inputs[i]);
        if (got == nullptr || *got != init_from_json(want)) {
          problems.push_back("exec() inputs[" + std::to_string(i) + "] differs");
        }
      }
    }
  }

  for (std::size_t i = 0; i < kComponentCount; ++i) {
    const std::string name(kComponentNames[i]);
    json want;
    if (expected.contains(name)) {
      want = expected.at(name);
    } else {
      want = {{"input", ""}, {"groups", json::object()}};
      bool exactly_empty = false;
      if (entry.contains("exactly_empty_components")) {
        for (const auto& empty : entry.at("exactly_empty_components")) {
          if (empty == name) exactly_empty = true;
        }
      }
      if (!exactly_empty) want["groups"]["0"] = "";
    }
    const ComponentResult& got = component_result(result, i);
    if (got.input != want.at("input").get<std::string>()) {
      problems.push_back(name + " input: want \"" + want.at("input").get<std::string>() +
                         "\" got \"" + got.input + "\"");
    }
    json got_groups = json::object();
    for (const auto& [group, value] : got.groups) {
      got_groups[group] = value ? json(*value) : json();
    }
    if (got_groups != want.at("groups")) {
      problems.push_back(name + " groups: want " + want.at("groups").dump() + " got " +
                         got_groups.dump());
    }
  }
  return problems;
}

// The data holds lone surrogates ("\uD83D \uDEB2"), which JSON allows and UTF-8 cannot hold.
// The harness hands them to URLPattern as USVStrings, which replace each with U+FFFD; so does
// this, before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const unsigned value = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return value >= low && value <= high;
  };
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
      continue;
    }
    if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
      result += text.substr(i, 12);
      i += 11;
    } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
      result += "\\uFFFD";
      i += 5;
    } else {
      result += text.substr(i, 2);  // any other escape, "\\" included
      ++i;
    }
  }
  return result;
}

TEST(UrlPatternWpt, UrlPatternTestData) {
  const json data = json::parse(
      replace_lone_surrogates(testing::read_testdata("wpt-urlpattern/urlpatterntestdata.json")),
      nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(data.is_array());
  ASSERT_GT(data.size(), 300u);
  std::set<std::string> failed_known;
  std::size_t passed = 0;
  for (const json& entry : data) {
    const std::string key =
        entry.at("pattern").dump() + " " + entry.value("inputs", json::array()).dump();
    const auto problems = run_case(entry);
    const auto known = expected_failures().find(key);
    if (problems.empty()) {
      ++passed;
      EXPECT_EQ(known, expected_failures().end()) << "listed as failing but passes: " << key;
      continue;
    }
    if (known != expected_failures().end()) {
      failed_known.insert(key);
      continue;
    }
    std::string message;
    for (const auto& problem : problems) message += "\n  " + problem;
    ADD_FAILURE() << key << message;
  }
  EXPECT_EQ(failed_known.size(), expected_failures().size());
  std::printf("urlpatterntestdata.json: %zu cases, %zu passed, %zu known failures\n", data.size(),
              passed, failed_known.size());
}

}  // namespace
}  // namespace vellico::web::urlpattern
