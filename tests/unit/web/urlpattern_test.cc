// URLPattern beyond the WPT suite: the fetch-scope and remote-grant patterns this shell
// compiles (with the IPv4-fragment reconciliation and the widening), exec groups, ignoreCase,
// the matching shortcuts against the regular expression, and the match limits.
#include "web/urlpattern/urlpattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/url/url.h"
#include "web/urlpattern/canonicalize.h"
#include "web/urlpattern/component.h"

namespace vellico::web::urlpattern {
namespace {

const std::vector<std::string> kFetchScope = {
    "http://localhost:*",   "http://127.0.0.1:*", "http://10.*.*.*:*",
    "http://192.168.*.*:*", "http://172.*.*.*:*",
};

bool scope_allows(const std::vector<UrlPattern>& scope, std::string_view input) {
  auto url = url::parse(input);
  EXPECT_TRUE(url.has_value()) << input;
  if (!url) return false;
  for (const auto& pattern : scope) {
    if (pattern.test(*url)) return true;
  }
  return false;
}

TEST(UrlPatternScope, FetchScopeAdmitsLoopbackAndPrivateHttpOnly) {
  std::vector<UrlPattern> scope;
  for (const auto& text : kFetchScope) {
    auto pattern = compile_widened(text);
    ASSERT_TRUE(pattern.has_value()) << text << ": " << to_string(pattern.error());
    scope.push_back(std::move(*pattern));
  }
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost/", true},
      {"http://localhost:8080/a?b#c", true},
      {"https://localhost/", false},
      {"http://[::1]/", false},
      {"http://localhost.example.com/", false},
      {"http://127.0.0.1:5173/index.html", true},
      {"http://10.1.2.3/x", true},
      {"http://10.1.2.3.example.com/", true},  // "*" spans dots in a hostname
      {"http://110.1.2.3/", false},
      {"http://10.1.2/", true},  // the URL parser reads it as 10.1.0.2
      {"http://0xa.1.2.3/", true},
      {"http://10/", false},               // 0.0.0.10
      {"http://172.200.1.1:3000/", true},  // all of 172.*, not only 172.16/12
      {"http://172.16.0.1/", true},
      {"http://192.168.1.10/", true},
      {"http://192.168.1.10/a/b?c=d#e", true},
      {"http://user:secret@192.168.1.10/", true},
      {"http://192.169.1.10/", false},
      {"http://8.8.8.8/", false},
      {"https://10.1.2.3/", false},
      {"ftp://10.1.2.3/", false},
      {"http://example.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope_allows(scope, c.url), c.allowed) << c.url;
}

// The standard would read the "10." of "10.*.*.*" as the IPv4 address 0.0.0.10; a hostname
// pattern with wildcards keeps its fixed fragments literal, one without them does not.
TEST(UrlPatternScope, HostnameFragmentsStayLiteralOnlyBesideWildcards) {
  struct Case {
    const char* pattern;
    const char* hostname;
  };
  const Case cases[] = {
      {"http://10.*.*.*:*", "10.*.*.*"},
      {"http://192.168.*.*:*", "192.168.*.*"},
      {"http://*.0x7f:*", "*.0x7f"},
      {"http://0x7f.1:*", "127.0.0.1"},  // fixed text alone: the host parser as usual
      {"http://EXAMPLE.com:*", "example.com"},
      {"http://*.EXAMPLE.com:*", "*.example.com"},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern->hostname(), c.hostname) << c.pattern;
  }
  EXPECT_EQ(canonicalize_hostname_fragment("10.").value(), "10.");
  EXPECT_EQ(canonicalize_hostname_fragment(".Example.").value(), ".example.");
  EXPECT_FALSE(canonicalize_hostname_fragment("a b").has_value());
  EXPECT_FALSE(canonicalize_hostname_fragment("a%2Fb").has_value());
}

TEST(UrlPatternScope, RemoteGrantPatternCoversItsHostOnly) {
  auto grant = compile_widened("https://app.example.com/*");
  ASSERT_TRUE(grant.has_value());
  const std::pair<const char*, bool> cases[] = {
      {"https://app.example.com/", true},
      {"https://app.example.com", true},
      {"https://app.example.com/a/b/c", true},
      {"https://app.example.com/a?x=1&y=2", true},
      {"https://app.example.com/#frag", true},
      {"https://app.example.com/deep/path?q#f", true},
      {"https://APP.example.com/x", true},
      {"https://other.example.com/", false},
      {"https://app.example.com.evil.test/", false},
      {"https://evil.test/app.example.com/", false},
      {"http://app.example.com/", false},
      {"https://app.example.com:8443/", false},
      {"wss://app.example.com/", false},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(grant->test(input), expected) << input;
}

// Widening turns an absent, empty or "/" pathname and an absent or empty search and hash into
// "*"; without it the standard keeps them literal.
TEST(UrlPatternScope, WideningOfPathSearchAndHash) {
  struct Case {
    const char* pattern;
    const char* input;
    bool widened;
    bool standard;
  };
  const Case cases[] = {
      {"https://a.test", "https://a.test/x/y?q#h", true, true},
      {"https://a.test/", "https://a.test/x?q#h", true, false},
      {"https://a.test/", "https://a.test/", true, true},
      {"https://a.test/p?#", "https://a.test/p?q=1#h", true, false},
      {"https://a.test/p", "https://a.test/q", false, false},
      {"https://a.test/p?x", "https://a.test/p?y", false, false},
      {"https://a.test/p#x", "https://a.test/p#x", true, true},
  };
  for (const auto& c : cases) {
    auto widened = compile_widened(c.pattern);
    auto standard = UrlPattern::create(c.pattern);
    ASSERT_TRUE(widened && standard) << c.pattern;
    EXPECT_EQ(widened->test(c.input), c.widened) << c.pattern << " " << c.input;
    EXPECT_EQ(standard->test(c.input), c.standard) << c.pattern << " " << c.input;
  }
  UrlPatternInit init{.protocol = "https", .hostname = "a.test", .pathname = "/keep"};
  widen_components(init);
  EXPECT_EQ(init.pathname, "/keep");
  EXPECT_EQ(init.search, "*");
  EXPECT_EQ(init.hash, "*");
  EXPECT_EQ(compile_widened("/relative").error(), Error::kMissingProtocol);
  EXPECT_EQ(compile_widened("https://a.test/(").error(), Error::kInvalidPattern);
}

// A relative pathname pattern whose dot segments climb out of the "/-" the canonicalizer puts
// in front (found by fuzzing: it threw std::out_of_range).
TEST(UrlPattern, RelativePathnameWithDotSegments) {
  EXPECT_EQ(canonicalize_pathname("./..").value(), "");
  EXPECT_EQ(canonicalize_pathname("-/x/../y").value(), "-/y");
  auto pattern = UrlPattern::create("*./..*wi8", "https://example.com/");
  ASSERT_TRUE(pattern.has_value());
  // "/*" + the fixed text "./.." (canonicalized to "") + "*" + "wi8".
  EXPECT_EQ(pattern->pathname(), "/**wi8");
}

TEST(UrlPattern, ExecReportsGroups) {
  auto pattern = UrlPattern::create("https://:sub.example.com/books/:id(\\d+)/*");
  ASSERT_TRUE(pattern.has_value());
  auto url = url::parse("https://shop.example.com/books/42/cover.png?x#y");
  ASSERT_TRUE(url.has_value());
  auto result = pattern->exec(*url);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->hostname.groups, (Groups{{"sub", "shop"}}));
  EXPECT_EQ(result->pathname.groups, (Groups{{"id", "42"}, {"0", "cover.png"}}));
  EXPECT_EQ(result->search.input, "x");
  EXPECT_EQ(result->hash.groups, (Groups{{"0", "y"}}));
  EXPECT_FALSE(pattern->exec("https://shop.example.com/books/abc/x").has_value());
  EXPECT_TRUE(pattern->has_regexp_groups());
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
  auto sensitive = UrlPattern::create("https://a.test/Foo?Bar");
  auto insensitive =
      UrlPattern::create("https://a.test/Foo?Bar", std::nullopt, {.ignore_case = true});
  ASSERT_TRUE(sensitive && insensitive);
  EXPECT_FALSE(sensitive->test("https://a.test/foo?bar"));
  EXPECT_TRUE(insensitive->test("https://a.test/foo?bar"));
  EXPECT_TRUE(insensitive->test("https://a.test/FOO?BAR"));
}

TEST(UrlPattern, ErrorsOfTheStandard) {
  struct Case {
    const char* pattern;
    Error error;
  };
  const Case cases[] = {
      {"/no/protocol", Error::kMissingProtocol},
      {"https://a.test/:id/:id", Error::kDuplicateName},
      {"https://a.test/(a", Error::kInvalidPattern},
      {"https://a.test/([a-)", Error::kInvalidRegexp},
      {"https://a.test/(\\Qx)", Error::kInvalidRegexp},  // not ECMAScript
      {"https://a.test/((?>a))", Error::kInvalidRegexp},
      {"https://a.test/(a++)", Error::kInvalidRegexp},
      {"https://a b/", Error::kInvalidComponent},
      {"https://a.test:99999/", Error::kInvalidComponent},
      {"http://[::1]:*", Error::kInvalidPattern},  // IPv6 colons must be escaped
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern.error(), c.error) << c.pattern << ": " << to_string(pattern.error());
  }
  EXPECT_EQ(UrlPattern::create("/x", "not a url").error(), Error::kInvalidBaseUrl);
  auto pattern = UrlPattern::create("https://a.test/*");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->test(UrlPatternInit{.pathname = "/x"}, "https://a.test").error(),
            Error::kBaseUrlWithInit);
  EXPECT_TRUE(UrlPattern::create("http://\\[\\:\\:1\\]:*").has_value());
}

// The fixed-text and lone "*" shortcuts give the regular expression's answers.
TEST(UrlPatternComponent, ShortcutsAgreeWithTheRegexp) {
  const char* patterns[] = {"*", "abc", "", "a*", ":x", "{abc}", "{a}?"};
  const char* inputs[] = {"", "abc", "abcd", "a", "a\nb", "a\xE2\x80\xA8z", "ABC", "x/y"};
  for (const char* pattern : patterns) {
    auto component = Component::compile(
        pattern, [](std::string_view v) { return std::string(v); }, kDefaultOptions);
    ASSERT_TRUE(component.has_value()) << pattern;
    for (const char* input : inputs) {
      EXPECT_EQ(component->test(input), component->test_regexp_for_testing(input))
          << pattern << " on " << input;
    }
  }
}

TEST(UrlPatternComponent, HostileInputStopsAtTheMatchLimit) {
  auto pattern = UrlPattern::create(UrlPatternInit{.pathname = "/((?:a|a)+(?:b|c))"});
  ASSERT_TRUE(pattern.has_value());
  auto url = url::parse("https://a.test/" + std::string(64, 'a') + "d");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(pattern->try_test(*url).error(), Error::kMatchLimit);
  EXPECT_FALSE(pattern->test(*url));
  EXPECT_FALSE(pattern->exec(*url).has_value());
  // Many wildcards against a long hostname: bounded as well, and still right when it matches.
  auto wide = UrlPattern::create("http://*.*.*.*.*.*.x:*");
  ASSERT_TRUE(wide.has_value());
  std::string host;
  for (int i = 0; i < 2000; ++i) host += "a.";
  EXPECT_FALSE(wide->test("http://" + host + "y/"));
  EXPECT_TRUE(wide->test("http://" + host + "x/"));
}

}  // namespace
}  // namespace vellico::web::urlpattern
