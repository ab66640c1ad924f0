// The request policy's pure parts, as tables: ClientConfig reading and its messages, the
// header rules, URL credentials, the fetch scope and the redirect rules.
#include "fetch/request_policy.h"

#include <gtest/gtest.h>

namespace vellico::fetch {
namespace {

// Parses a URL that the tables expect to be valid, and records the text on failure so that the
// faulty row can be found.
web::url::Url url(std::string_view text) {
  auto parsed = web::url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return *parsed;
}

TEST(ClientConfig, ReadsEveryKey) {
  // Sets every key the reader knows plus an unknown one, "extra", which must be ignored and not
  // refused.
  auto config = parse_client_config(R"({
    "method": "PATCH", "url": "http://localhost:1/x", "headers": [["a","1"],["A","2"]],
    "connectTimeout": 250, "maxRedirections": 0, "extra": {"ignored": true},
    "proxy": {"all": "proxy.lan:3128",
              "https": {"url": "socks5h://s:1080", "basicAuth": {"username": "u", "password": "p"},
                        "noProxy": "a,b"}},
    "danger": {"acceptInvalidCerts": false, "acceptInvalidHostnames": false}})");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->method, "PATCH");
  EXPECT_EQ(config->url, "http://localhost:1/x");
  // Reading keeps the spelling, the order and repeated names. Lowercasing and grouping belong to
  // page_headers, tested further down.
  EXPECT_EQ(config->headers, (HeaderList{{"a", "1"}, {"A", "2"}}));
  EXPECT_EQ(config->connect_timeout_ms, 250u);
  // Zero is a value of its own, distinct from an absent key: it turns following off, while absence
  // leaves the default limit.
  EXPECT_EQ(config->max_redirections, 0u);
  // Records that the key was there. Both of its flags are false in the input.
  EXPECT_TRUE(config->has_danger);
  ASSERT_TRUE(config->proxy.has_value());
  ASSERT_TRUE(config->proxy->all.has_value());
  // A proxy may be a bare string, which is short for an object holding just that url. The https
  // entry below uses the object form.
  EXPECT_EQ(config->proxy->all->url, "proxy.lan:3128");
  EXPECT_FALSE(config->proxy->http.has_value());
  ASSERT_TRUE(config->proxy->https.has_value());
  EXPECT_EQ(config->proxy->https->url, "socks5h://s:1080");
  ASSERT_TRUE(config->proxy->https->basic_auth.has_value());
  EXPECT_EQ(config->proxy->https->basic_auth->password, "p");
  EXPECT_EQ(config->proxy->https->no_proxy, "a,b");
}

TEST(ClientConfig, NullOptionalsAreAbsent) {
  auto config = parse_client_config(
      R"({"method":"GET","url":"u","headers":[],"connectTimeout":null,"maxRedirections":null,)"
      R"("proxy":null,"danger":null})");
  ASSERT_TRUE(config.has_value()) << config.error();
  // A null reads the same as a missing key, for danger as well, so a page can send all four keys
  // without meaning any of them.
  EXPECT_FALSE(config->connect_timeout_ms || config->max_redirections || config->proxy ||
               config->has_danger);
}

TEST(ClientConfig, RefusalsCarryTheReadersMessages) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  // Most rows change one thing in an otherwise valid config. For a proxy, an empty object is
  // reported as lacking its url, whereas a number fits neither the string nor the object form and
  // gets the message about variants. The last row is cut-off JSON, where the JSON library's own
  // error is passed on.
  const Case cases[] = {
      {R"({"url":"u","headers":[]})", "missing field `method`"},
      {R"({"method":"GET","headers":[]})", "missing field `url`"},
      {R"({"method":"GET","url":"u"})", "missing field `headers`"},
      {R"({"method":5,"url":"u","headers":[]})", "invalid type: number 5, expected a string"},
      {R"({"method":"GET","url":"u","headers":[["a"]]})", "invalid type: array"},
      {R"({"method":"GET","url":"u","headers":[["a",1]]})", "invalid type: number 1"},
      {R"({"method":"GET","url":"u","headers":[],"connectTimeout":-1})",
       "invalid type: number -1, expected an unsigned integer"},
      {R"({"method":"GET","url":"u","headers":[],"maxRedirections":1.5})",
       "invalid type: number 1.5"},
      {R"({"method":"GET","url":"u","headers":[],"proxy":{"all":{}}})", "missing field `url`"},
      {R"({"method":"GET","url":"u","headers":[],"proxy":{"http":7}})",
       "data did not match any variant of untagged enum UrlOrConfig"},
      {R"([])", "invalid type: array"},
      {R"({"method":)", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = parse_client_config(c.text);
    ASSERT_FALSE(config.has_value());
    // Just the start is compared, since several rows give a shortened message and the parser's
    // error goes on with details of its own.
    EXPECT_TRUE(config.error().starts_with(c.message_start)) << config.error();
  }
}

TEST(HeaderRules, ForbiddenNames) {
  // Names are given in lower case, the form page_headers produces. The bare "proxy-" and "sec-"
  // show that these two are matched as prefixes, even with nothing after them.
  for (std::string_view name : {"accept-charset",
                                "accept-encoding",
                                "access-control-request-headers",
                                "access-control-request-method",
                                "connection",
                                "content-length",
                                "cookie",
                                "date",
                                "dnt",
                                "expect",
                                "host",
                                "origin",
                                "referer",
                                "set-cookie",
                                "te",
                                "trailer",
                                "transfer-encoding",
                                "upgrade",
                                "via",
                                "proxy-authorization",
                                "proxy-",
                                "sec-fetch-mode",
                                "sec-"}) {
    EXPECT_TRUE(is_forbidden_header(name)) << name;
  }
  // Near misses of the rules above: "x-proxy-a" has the prefix in the wrong place, "secret" lacks
  // the hyphen, and "cookies" is longer than the exact name "cookie".
  for (std::string_view name : {"keep-alive", "authorization", "range", "user-agent",
                                "content-type", "accept", "x-proxy-a", "secret", "cookies"}) {
    EXPECT_FALSE(is_forbidden_header(name)) << name;
  }
}

TEST(HeaderRules, PageHeadersAreCheckedLoweredFilteredAndGrouped) {
  struct Case {
    std::string name;
    HeaderList in;
    std::expected<HeaderList, std::string> out;
  };
  // In the first row X-B, x-a, X-b becomes x-b with 1 and 3, then x-a with 2, while Cookie and
  // Sec-Fetch-Site are dropped without an error. Tabs, empty values and non-ASCII text pass; line
  // breaks and the delete character do not. The last row fixes the order of the steps: a forbidden
  // name is filtered out before its value is looked at, so the result is an empty list and not a
  // refusal.
  const Case cases[] = {
      {"grouped by first appearance",
       {{"X-B", "1"}, {"x-a", "2"}, {"X-b", "3"}, {"Cookie", "c"}, {"Sec-Fetch-Site", "s"}},
       HeaderList{{"x-b", "1"}, {"x-b", "3"}, {"x-a", "2"}}},
      {"empty and tab values pass",
       {{"a", ""}, {"b", "x\ty é"}},
       HeaderList{{"a", ""}, {"b", "x\ty é"}}},
      {"bad name", {{"a b", "1"}}, std::unexpected("invalid HTTP header name")},
      {"empty name", {{"", "1"}}, std::unexpected("invalid HTTP header name")},
      {"line break in a value",
       {{"a", "1\r\nx-injected: 1"}},
       std::unexpected("failed to parse header value")},
      {"delete in a value", {{"a", "\x7f"}}, std::unexpected("failed to parse header value")},
      {"a forbidden name's value is never checked", {{"cookie", "\n"}}, HeaderList{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the list or the message, whichever the row holds. Header order counts.
    EXPECT_EQ(page_headers(c.in), c.out);
  }
}

TEST(HeaderRules, DefaultHeadersAndTheirConditions) {
  struct Case {
    std::string name;
    HeaderList page;
    DefaultHeaderInputs inputs;
    HeaderList out;
  };
  const std::string ua(kUserAgent);
  // An empty POST or PUT announces a length of zero; an empty PATCH does not, nor does this step
  // add a length when there is a body. A range brings accept-encoding: identity with it, and a
  // user agent set by the page replaces the default. Defaults follow the page's own headers, and
  // the comparison depends on that order.
  const Case cases[] = {
      {"GET from a page",
       {},
       {.method = "GET", .origin = "https://app.test"},
       {{"user-agent", ua}, {"origin", "https://app.test"}}},
      {"empty POST", {}, {.method = "POST"}, {{"content-length", "0"}, {"user-agent", ua}}},
      {"empty PUT", {}, {.method = "PUT"}, {{"content-length", "0"}, {"user-agent", ua}}},
      {"POST with a body", {}, {.method = "POST", .has_body = true}, {{"user-agent", ua}}},
      {"empty PATCH", {}, {.method = "PATCH"}, {{"user-agent", ua}}},
      {"range and the page's own user agent",
       {{"range", "bytes=0-1"}, {"user-agent", "mine"}},
       {.method = "GET"},
       {{"range", "bytes=0-1"}, {"user-agent", "mine"}, {"accept-encoding", "identity"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_default_headers(c.page, c.inputs), c.out);
  }
}

TEST(HeaderRules, OriginOfThePage) {
  // The path and query go, and so does 443, the default port of https. A port that is not the
  // default stays, as in the next line.
  EXPECT_EQ(origin_header_value(url("https://app.test:443/a?b")), "https://app.test");
  EXPECT_EQ(origin_header_value(url("http://app.test:8080/")), "http://app.test:8080");
  EXPECT_EQ(origin_header_value(url("bridge://localhost/index.html")), "bridge://localhost");
  // The http spelling of the bridge host yields the same origin as the bridge: scheme, so a server
  // sees one value for both.
  EXPECT_EQ(origin_header_value(url("http://bridge.localhost/index.html")), "bridge://localhost");
  // A data: page has an opaque origin, which is written as the word null.
  EXPECT_EQ(origin_header_value(url("data:text/html,x")), "null");
}

TEST(Credentials, UrlUserInfoBecomesBasicAuthorization) {
  struct Case {
    std::string in;
    std::string url;
    std::optional<std::string> authorization;
  };
  // The user info is percent-decoded before it is joined and encoded: a%20b:p%3Aq becomes "a
  // b:p:q", then YSBiOnA6cQ==. A missing password still leaves the colon, so "u" is encoded as
  // "u:", and an empty user name gives ":p". Without user info there is no header at all, not an
  // empty one.
  const Case cases[] = {
      {"http://u:p@10.0.0.1/a", "http://10.0.0.1/a", "Basic dTpw"},
      {"http://u@10.0.0.1/", "http://10.0.0.1/", "Basic dTo="},
      {"http://a%20b:p%3Aq@h/", "http://h/", "Basic YSBiOnA6cQ=="},
      {"http://:p@h/", "http://h/", "Basic OnA="},
      {"http://h/", "http://h/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto taken = take_credentials(url(c.in));
    // The returned URL no longer carries the user info, so the credentials travel in the header
    // alone.
    EXPECT_EQ(taken.url.href(), c.url);
    EXPECT_EQ(taken.authorization, c.authorization);
  }
}

TEST(FetchScope, TheShellsScope) {
  // Five allow patterns and no deny patterns. The port wildcard also covers a URL that names no
  // port.
  auto scope = FetchScope::compile({"http://localhost:*", "http://127.0.0.1:*", "http://10.*.*.*:*",
                                    "http://192.168.*.*:*", "http://172.*.*.*:*"},
                                   {});
  ASSERT_TRUE(scope.has_value()) << scope.error();
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost/", true},
      {"http://localhost:8080/a?b#c", true},
      {"https://localhost/", false},
      {"http://[::1]/", false},
      {"http://172.200.1.1:3000/", true},
      {"http://10.1.2.3.example.test/", true},
      {"http://192.168.1.10/any/path?q=1#f", true},
      {"http://192.169.1.10/", false},
      {"http://127.0.0.1:9/", true},
      {"http://u:p@192.168.1.10/", true},
      {"http://example.com/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scope->allows(url(c.url)), c.allowed) << c.url;
  }
}

TEST(FetchScope, DenyWinsAndAnEmptyAllowListRefuses) {
  // The deny pattern covers part of what the allow pattern admits, so /admin/x matches both and is
  // refused, while /app matches the first alone.
  auto scope = FetchScope::compile({"http://localhost:*"}, {"http://localhost:*/admin/*"});
  ASSERT_TRUE(scope.has_value());
  EXPECT_TRUE(scope->allows(url("http://localhost:1/app")));
  EXPECT_FALSE(scope->allows(url("http://localhost:1/admin/x")));
  // Compiling with no patterns succeeds, and the resulting scope allows nothing: access has to be
  // granted by an entry.
  auto empty = FetchScope::compile({}, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->allows(url("http://localhost/")));
}

TEST(FetchScope, EntryShapes) {
  // An entry is either the pattern itself or an object with a "url" string, the shape the module
  // test's scope source uses.
  EXPECT_EQ(FetchScope::entry_pattern("http://a:*"), "http://a:*");
  EXPECT_EQ(FetchScope::entry_pattern({{"url", "http://b:*"}}), "http://b:*");
  // A number, an object without url, an object whose url is not a string, and an array share one
  // message, so it does not tell which part was wrong.
  for (const auto& bad : {nlohmann::json(1), nlohmann::json::object(), nlohmann::json({{"url", 2}}),
                          nlohmann::json::array()}) {
    EXPECT_EQ(FetchScope::entry_pattern(bad).error(),
              "data did not match any variant of untagged enum EntryRaw");
  }
}

TEST(Redirects, DecisionTable) {
  using Kind = RedirectDecision::Kind;
  // Three kinds of header: those that describe the body, those that carry credentials, and one
  // that has to survive every followed redirect. The two lists below each lack one kind.
  const HeaderList sent = {{"content-type", "a/b"},
                           {"content-length", "3"},
                           {"content-encoding", "gzip"},
                           {"authorization", "Basic x"},
                           {"proxy-authorization", "Basic y"},
                           {"x-keep", "1"}};
  // Expected when the redirect drops the body: a content length or type left behind would describe
  // a body that is not sent.
  const HeaderList without_content = {
      {"authorization", "Basic x"}, {"proxy-authorization", "Basic y"}, {"x-keep", "1"}};
  // Expected when the next URL has another origin: the body and its headers go along, the two
  // authorization headers do not.
  const HeaderList without_credentials = {{"content-type", "a/b"},
                                          {"content-length", "3"},
                                          {"content-encoding", "gzip"},
                                          {"x-keep", "1"}};
  struct Case {
    std::string name;
    std::string method;
    int status;
    std::optional<std::string_view> location;
    // Counts the first URL too. At 10, nine redirects have been followed and the tenth is being
    // decided.
    std::size_t urls_requested;
    // Empty means the default limit of ten redirects.
    std::optional<std::uint64_t> max;
    Kind kind;
    // This field and the ones after it matter for followed redirects alone, so the other rows
    // leave them at their defaults.
    std::string next_method = {};
    std::string next_url = {};
    bool keeps_body = false;
    HeaderList next_headers = {};
  };
  const Case cases[] = {
      {"200 is delivered", "GET", 200, "/x", 1, {}, Kind::kDeliver},
      {"300 is delivered", "GET", 300, "/x", 1, {}, Kind::kDeliver},
      {"304 is delivered", "GET", 304, "/x", 1, {}, Kind::kDeliver},
      {"no location", "GET", 302, std::nullopt, 1, {}, Kind::kDeliver},
      {"limit 0 delivers", "GET", 302, "/x", 1, 0, Kind::kDeliver},
      {"10th redirect followed",
       "PUT",
       307,
       "/x",
       10,
       {},
       Kind::kFollow,
       "PUT",
       "http://10.0.0.1/x",
       true,
       sent},
      {"11th redirect refused", "GET", 302, "/x", 11, {}, Kind::kRefuse},
      {"own limit", "GET", 302, "/x", 3, 2, Kind::kRefuse},
      {"POST on 301 becomes GET",
       "POST",
       301,
       "/x",
       1,
       {},
       Kind::kFollow,
       "GET",
       "http://10.0.0.1/x",
       false,
       without_content},
      {"POST on 302 becomes GET",
       "POST",
       302,
       "/x",
       1,
       {},
       Kind::kFollow,
       "GET",
       "http://10.0.0.1/x",
       false,
       without_content},
      {"PUT on 302 unchanged",
       "PUT",
       302,
       "/x",
       1,
       {},
       Kind::kFollow,
       "PUT",
       "http://10.0.0.1/x",
       true,
       sent},
      {"DELETE on 303 becomes GET",
       "DELETE",
       303,
       "/x",
       1,
       {},
       Kind::kFollow,
       "GET",
       "http://10.0.0.1/x",
       false,
       without_content},
      {"HEAD on 303 stays HEAD without body",
       "HEAD",
       303,
       "/x",
       1,
       {},
       Kind::kFollow,
       "HEAD",
       "http://10.0.0.1/x",
       false,
       without_content},
      {"POST on 308 unchanged",
       "POST",
       308,
       "/x",
       1,
       {},
       Kind::kFollow,
       "POST",
       "http://10.0.0.1/x",
       true,
       sent},
      {"another origin loses the credentials",
       "POST",
       307,
       "http://10.0.0.2/y",
       1,
       {},
       Kind::kFollow,
       "POST",
       "http://10.0.0.2/y",
       true,
       without_credentials},
      {"another port is another origin",
       "GET",
       307,
       "http://10.0.0.1:81/",
       1,
       {},
       Kind::kFollow,
       "GET",
       "http://10.0.0.1:81/",
       true,
       without_credentials},
      {"to https",
       "GET",
       302,
       "https://10.0.0.1/",
       1,
       {},
       Kind::kFollow,
       "GET",
       "https://10.0.0.1/",
       true,
       without_credentials},
      {"user info in the location is dropped",
       "GET",
       302,
       "//u:p@10.0.0.1/z",
       1,
       {},
       Kind::kFollow,
       "GET",
       "http://10.0.0.1/z",
       true,
       sent},
      {"to another scheme", "GET", 302, "file:///etc/passwd", 1, {}, Kind::kRefuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from the same URL, headers and body, GET rows included, so a dropped body
    // or header is due to the redirect rule and not to the input.
    const Hop hop{
        .method = c.method, .url = url("http://10.0.0.1/start"), .headers = sent, .body = "abc"};
    auto decision = decide_redirect(hop, c.status, c.location, c.urls_requested, c.max);
    // Ends the test on a wrong kind, since the checks below depend on it.
    ASSERT_EQ(decision.kind, c.kind);
    if (c.kind != Kind::kFollow) {
      // A next hop exists only when the redirect is to be followed; a delivered or refused one
      // must not offer a request that could be sent by mistake.
      EXPECT_FALSE(decision.next.has_value());
      continue;
    }
    ASSERT_TRUE(decision.next.has_value());
    EXPECT_EQ(decision.next->method, c.next_method);
    EXPECT_EQ(decision.next->url.href(), c.next_url);
    EXPECT_EQ(decision.next->body.has_value(), c.keeps_body);
    EXPECT_EQ(decision.next->headers, c.next_headers);
  }
}

}  // namespace
}  // namespace vellico::fetch
