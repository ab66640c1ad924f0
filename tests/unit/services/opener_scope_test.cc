// The opener's scope rules: glob entries over the argument as sent, the `app` rule, deny first.
#include "services/opener/opener_scope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vellico::services::opener {
namespace {

using nlohmann::json;

// value() throws on an entry that cannot be read, so a mistake in a table row fails the test
// instead of quietly leaving a smaller scope that might still give the expected result.
Scope scope_of(const json& allow, const json& deny = json::array()) {
  Scope scope;
  for (const auto& value : allow) scope.allow.push_back(scope_entry_from_json(value).value());
  for (const auto& value : deny) scope.deny.push_back(scope_entry_from_json(value).value());
  return scope;
}

// The shell's own module scope.
const json kShellAllow =
    json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");

struct Case {
  const char* name;
  json allow;
  json deny;
  Target target;
  // The argument is an owned string with a length, because some rows contain a NUL that a plain C
  // string would end at. For the same reason those rows pass a length, as in "ff\0x" with 4.
  std::string argument;
  // Empty means that the request names no program, which the rules treat differently from naming
  // one.
  std::optional<std::string> with;
  bool expected;
};

TEST(OpenerScope, MatchingTable) {
  const json none = json::array();
  // The `app` field decides about the program. Absent or null accepts a request without one, true
  // accepts one with or without, and a name accepts just that program, compared by case. False
  // refuses even a request that names none. Deny entries use the same field: one for curl blocks
  // curl and leaves wget allowed.
  const Case cases[] = {
      {"https", kShellAllow, none, Target::kUrl, "https://example.com/a?b#c", {}, true},
      {"http", kShellAllow, none, Target::kUrl, "http://127.0.0.1:8080/", {}, true},
      {"mailto", kShellAllow, none, Target::kUrl, "mailto:someone@example.com", {}, true},
      {"tel", kShellAllow, none, Target::kUrl, "tel:+15550100", {}, true},
      {"file url", kShellAllow, none, Target::kUrl, "file:///etc/passwd", {}, false},
      {"upper-case scheme", kShellAllow, none, Target::kUrl, "HTTPS://example.com/", {}, false},
      {"no normalisation", kShellAllow, none, Target::kUrl, " https://example.com/", {}, false},
      {"one slash", kShellAllow, none, Target::kUrl, "https:/example.com", {}, false},
      {"ftp", kShellAllow, none, Target::kUrl, "ftp://example.com/", {}, false},
      {"with a program", kShellAllow, none, Target::kUrl, "https://example.com/", "firefox", false},
      {"with inAppBrowser", kShellAllow, none, Target::kUrl, "https://a/", "inAppBrowser", false},
      {"NUL in url", kShellAllow, none, Target::kUrl, std::string("https://a/\0b", 11), {}, false},
      {"path entries leave urls out",
       json::parse(R"([{"path":"*"}])"),
       none,
       Target::kUrl,
       "https://a/",
       {},
       false},
      {"url entries leave paths out", kShellAllow, none, Target::kPath, "https://a/", {}, false},
      {"path entry",
       json::parse(R"([{"path":"/home/*"}])"),
       none,
       Target::kPath,
       "/home/a/b.txt",
       {},
       true},
      {"app true, no program",
       json::parse(R"([{"url":"https://*","app":true}])"),
       none,
       Target::kUrl,
       "https://a/",
       {},
       true},
      {"app true, a program", json::parse(R"([{"url":"https://*","app":true}])"), none,
       Target::kUrl, "https://a/", "anything", true},
      {"app false",
       json::parse(R"([{"url":"https://*","app":false}])"),
       none,
       Target::kUrl,
       "https://a/",
       {},
       false},
      {"app null is absent",
       json::parse(R"([{"url":"https://*","app":null}])"),
       none,
       Target::kUrl,
       "https://a/",
       {},
       true},
      {"app name", json::parse(R"([{"url":"https://*","app":"firefox"}])"), none, Target::kUrl,
       "https://a/", "firefox", true},
      {"app name is exact", json::parse(R"([{"url":"https://*","app":"firefox"}])"), none,
       Target::kUrl, "https://a/", "Firefox", false},
      {"app name needs a program",
       json::parse(R"([{"url":"https://*","app":"firefox"}])"),
       none,
       Target::kUrl,
       "https://a/",
       {},
       false},
      {"NUL in program", json::parse(R"([{"url":"https://*","app":true}])"), none, Target::kUrl,
       "https://a/", std::string("ff\0x", 4), false},
      {"deny wins",
       kShellAllow,
       json::parse(R"([{"url":"https://evil.*"}])"),
       Target::kUrl,
       "https://evil.example/",
       {},
       false},
      {"deny leaves the rest",
       kShellAllow,
       json::parse(R"([{"url":"https://evil.*"}])"),
       Target::kUrl,
       "https://good.example/",
       {},
       true},
      {"deny by program", json::parse(R"([{"url":"https://*","app":true}])"),
       json::parse(R"([{"url":"https://*","app":"curl"}])"), Target::kUrl, "https://a/", "curl",
       false},
      {"deny by program leaves others", json::parse(R"([{"url":"https://*","app":true}])"),
       json::parse(R"([{"url":"https://*","app":"curl"}])"), Target::kUrl, "https://a/", "wget",
       true},
      {"class", json::parse(R"([{"url":"tel:[0-9]*"}])"), none, Target::kUrl, "tel:1", {}, true},
      {"class refuses",
       json::parse(R"([{"url":"tel:[0-9]*"}])"),
       none,
       Target::kUrl,
       "tel:+1",
       {},
       false},
      {"question mark",
       json::parse(R"([{"url":"tel:?"}])"),
       none,
       Target::kUrl,
       "tel:12",
       {},
       false},
      {"empty scope", none, none, Target::kUrl, "https://a/", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into the row's own string, which outlives the call. A missing program must
    // stay nullopt, since an empty view would count as a program that was named.
    const auto with = c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    // The scope is built anew for each row, so no entry leaks from one case into the next.
    EXPECT_EQ(allowed(scope_of(c.allow, c.deny), c.target, c.argument, with), c.expected);
  }
}

TEST(OpenerScope, EntriesThatCannotBeRead) {
  // An entry must be an object with a string under url or path, and `app`, when given, must be a
  // boolean, a string or null. Thus {"app":true} fails for lack of a pattern, and the last two
  // fail because `app` is a number or an array, although their patterns are fine.
  for (const char* text : {R"(42)", R"({})", R"({"url":1})", R"({"app":true})",
                           R"({"url":"https://*","app":1})", R"({"path":"/a","app":[]})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(scope_entry_from_json(json::parse(text)).has_value());
  }
}

TEST(OpenerScope, RefusalTexts) {
  EXPECT_EQ(refusal(Target::kUrl, "file:///x", std::nullopt), "Not allowed to open url file:///x");
  EXPECT_EQ(refusal(Target::kUrl, "https://a/", "inAppBrowser"),
            "Not allowed to open url https://a/ with inAppBrowser");
  // The argument is put in as it stands, so a path with a space is not quoted.
  EXPECT_EQ(refusal(Target::kPath, "/tmp/a b", std::nullopt), "Not allowed to open path /tmp/a b");
  // The suffix depends on whether a program was named and not on its length: an empty name still
  // adds " with ", trailing space included.
  EXPECT_EQ(refusal(Target::kPath, "/tmp/a", ""), "Not allowed to open path /tmp/a with ");
}

}  // namespace
}  // namespace vellico::services::opener
