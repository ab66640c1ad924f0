#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "web/cookie/cookie_date.h"
#include "web/cookie/cookie_store.h"
#include "web/cookie/matching.h"
#include "web/cookie/set_cookie.h"
#include "web/url/url.h"

namespace vellico::web::cookie {
namespace {

using namespace std::chrono_literals;

constexpr Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + 10h;

// Stores each header as received from `set_url_host` + `set_path`.
void set_all(CookieStore& store, std::string_view scheme, std::string_view host,
             std::string_view path, std::initializer_list<std::string_view> headers,
             Time now = kNow) {
  for (std::string_view header : headers) {
    if (auto parsed = parse_set_cookie(header)) {
      store.store(*parsed, make_request(scheme, host, path), now);
    }
  }
}

std::string header_for(CookieStore& store, std::string_view scheme, std::string_view host,
                       std::string_view path, Time now = kNow) {
  return store.cookie_header(make_request(scheme, host, path), now).value_or("<none>");
}

TEST(CookieStore, HostOnlyAndDomainCookies) {
  struct Case {
    const char* set_host;
    const char* header;
    const char* read_host;
    const char* expected;
  };
  const Case cases[] = {
      // Without Domain a cookie is host-only: never sent to a neighbour or a subdomain.
      {"192.168.1.10", "a=1", "192.168.1.10", "a=1"},
      {"192.168.1.10", "a=1", "192.168.1.11", "<none>"},
      {"nas.example.com", "a=1", "sub.nas.example.com", "<none>"},
      // A Domain cookie reaches the domain and its subdomains, not its siblings' parents.
      {"nas.example.com", "a=1; Domain=example.com", "example.com", "a=1"},
      {"nas.example.com", "a=1; Domain=.EXAMPLE.com", "x.y.example.com", "a=1"},
      {"nas.example.com", "a=1; Domain=nas.example.com", "other.example.com", "<none>"},
      // A Domain the request host does not domain-match drops the cookie (§5.3 step 6).
      {"nas.example.com", "a=1; Domain=other.example.com", "other.example.com", "<none>"},
      {"example.com", "a=1; Domain=nas.example.com", "nas.example.com", "<none>"},
      // IP addresses match only exactly, even with a Domain attribute naming a suffix.
      {"192.168.1.10", "a=1; Domain=1.10", "192.168.1.10", "<none>"},
      {"192.168.1.10", "a=1; Domain=192.168.1.10", "192.168.1.10", "a=1"},
      {"192.168.1.10", "a=1; Domain=192.168.1.10", "5.192.168.1.10", "<none>"},
      // A public-suffix Domain is refused, unless it is the request host itself; then the
      // cookie is host-only (§5.3 step 5).
      {"nas.example.com", "a=1; Domain=com", "nas.example.com", "<none>"},
      {"foo.github.io", "a=1; Domain=github.io", "foo.github.io", "<none>"},
      {"nas.lan", "a=1; Domain=lan", "nas.lan", "<none>"},
      {"localhost", "a=1; Domain=localhost", "localhost", "a=1"},
      {"localhost", "a=1; Domain=localhost", "x.localhost", "<none>"},
  };
  for (const Case& c : cases) {
    CookieStore store;
    set_all(store, "http", c.set_host, "/", {c.header});
    EXPECT_EQ(header_for(store, "http", c.read_host, "/"), c.expected)
        << c.header << " from " << c.set_host << " read at " << c.read_host;
  }
}

TEST(CookieStore, HostOnlyFlagAndDomainAreRecorded) {
  CookieStore store;
  set_all(store, "http", "192.168.1.10", "/", {"a=1", "b=2; Domain=localhost"});
  set_all(store, "http", "localhost", "/", {"c=3; Domain=LOCALHOST"});
  ASSERT_EQ(store.size(), 2u);
  const auto all = store.all();
  EXPECT_EQ(all[0]->name, "a");
  EXPECT_TRUE(all[0]->host_only);
  EXPECT_EQ(all[0]->domain, "192.168.1.10");
  EXPECT_EQ(all[1]->name, "c");
  EXPECT_TRUE(all[1]->host_only);  // public suffix equal to the host
  EXPECT_EQ(all[1]->domain, "localhost");
}

TEST(CookieStore, ExpiryFromMaxAgeOverExpires) {
  struct Case {
    const char* header;
    bool stored;
    bool persistent;
    Time expiry;
  };
  const Time in_2030 = std::chrono::sys_days{std::chrono::year{2030} / 1 / 1};
  const Case cases[] = {
      {"a=1", true, false, kLatestTime},
      {"a=1; Expires=Tue, 01 Jan 2030 00:00:00 GMT", true, true, in_2030},
      // Max-Age wins over Expires, whichever comes first.
      {"a=1; Expires=Tue, 01 Jan 2030 00:00:00 GMT; Max-Age=60", true, true, kNow + 60s},
      {"a=1; Max-Age=60; Expires=Tue, 01 Jan 2030 00:00:00 GMT", true, true, kNow + 60s},
      // The last valid Max-Age counts; an invalid one is skipped.
      {"a=1; Max-Age=60; Max-Age=120", true, true, kNow + 120s},
      {"a=1; Max-Age=60; Max-Age=1e3; Max-Age=+5; Max-Age=", true, true, kNow + 60s},
      // A huge Max-Age clamps to the latest time; a bad Expires is ignored.
      {"a=1; Max-Age=99999999999999999999999", true, true, kLatestTime},
      {"a=1; Expires=yesterday", true, false, kLatestTime},
      // Max-Age <= 0 and a past Expires: nothing is stored.
      {"a=1; Max-Age=0", false, true, kEarliestTime},
      {"a=1; Max-Age=-5; Expires=Tue, 01 Jan 2030 00:00:00 GMT", false, true, kEarliestTime},
      {"a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT", false, true, kEarliestTime},
  };
  for (const Case& c : cases) {
    CookieStore store;
    set_all(store, "http", "localhost", "/", {c.header});
    ASSERT_EQ(store.size(), c.stored ? 1u : 0u) << c.header;
    if (!c.stored) continue;
    const Cookie& cookie = *store.all().front();
    EXPECT_EQ(cookie.persistent, c.persistent) << c.header;
    EXPECT_EQ(cookie.expiry, c.expiry) << c.header;
  }
}

TEST(CookieStore, ExpiredCookieRemovesItsTwinOnly) {
  CookieStore store;
  set_all(store, "http", "localhost", "/app/page",
          {"a=1; Max-Age=600", "a=2; Path=/", "b=3", "a=gone; Max-Age=0"});
  // "a" at the default path /app is gone; "a" at / and "b" (at /app) stay.
  EXPECT_EQ(header_for(store, "http", "localhost", "/app/x"), "b=3; a=2");
  // A cookie that expires later is not sent once its time has passed.
  set_all(store, "http", "localhost", "/", {"c=4; Max-Age=10"});
  EXPECT_EQ(header_for(store, "http", "localhost", "/", kNow + 5s), "a=2; c=4");
  EXPECT_EQ(header_for(store, "http", "localhost", "/", kNow + 10s), "a=2");
  store.remove_expired(kNow + 10s);
  EXPECT_EQ(store.size(), 2u);
}

TEST(CookieStore, PathDefaultAndPrefixRules) {
  struct Case {
    const char* set_path;
    const char* header;
    const char* read_path;
    bool sent;
  };
  const Case cases[] = {
      // default-path: up to the last "/", or "/" when there is at most one.
      {"/", "a=1", "/anything", true},
      {"/login", "a=1", "/other", true},
      {"/app/login", "a=1", "/app", true},
      {"/app/login", "a=1", "/app/x/y", true},
      {"/app/login", "a=1", "/application", false},
      {"/app/login", "a=1", "/", false},
      {"/app/", "a=1", "/app", true},
      // An invalid Path attribute falls back to the default path.
      {"/app/login", "a=1; Path=relative", "/", false},
      {"/app/login", "a=1; Path=", "/app/x", true},
      // Prefix match only at a "/" boundary, case-sensitive.
      {"/", "a=1; Path=/docs", "/docs", true},
      {"/", "a=1; Path=/docs", "/docs/a", true},
      {"/", "a=1; Path=/docs", "/docsx", false},
      {"/", "a=1; Path=/docs/", "/docs", false},
      {"/", "a=1; Path=/docs/", "/docs/a", true},
      {"/", "a=1; Path=/Docs", "/docs", false},
      // A path need not lie under the request's path.
      {"/x/y", "a=1; Path=/z", "/z/1", true},
  };
  for (const Case& c : cases) {
    CookieStore store;
    set_all(store, "http", "localhost", c.set_path, {c.header});
    EXPECT_EQ(header_for(store, "http", "localhost", c.read_path) == "a=1", c.sent)
        << c.header << " set at " << c.set_path << " read at " << c.read_path;
  }
}

TEST(CookieStore, SecureCookiesOnlyOverSecureSchemes) {
  CookieStore store;
  set_all(store, "http", "localhost", "/", {"s=1; Secure", "p=2"});
  EXPECT_EQ(header_for(store, "http", "localhost", "/"), "p=2");
  EXPECT_EQ(header_for(store, "https", "localhost", "/"), "s=1; p=2");
  EXPECT_TRUE(make_request("wss", "localhost", "/").secure);
  EXPECT_FALSE(make_request("ws", "localhost", "/").secure);
}

TEST(CookieStore, OrderByPathLengthThenCreationAndReplacementKeepsCreation) {
  CookieStore store;
  set_all(store, "http", "localhost", "/", {"a=1", "b=2; Path=/x", "c=3", "d=4; Path=/x/y"});
  EXPECT_EQ(header_for(store, "http", "localhost", "/x/y/z"), "d=4; b=2; a=1; c=3");
  // Replacing "a" keeps its place; the same name under another path is a second cookie.
  set_all(store, "http", "localhost", "/", {"a=new", "c=3; Path=/x"});
  EXPECT_EQ(header_for(store, "http", "localhost", "/x/y/z"), "d=4; b=2; c=3; a=new; c=3");
  // Domain is part of the key: a domain cookie does not replace a host-only one... unless the
  // domain string is the same, which RFC 6265 keys on regardless of the host-only flag.
  set_all(store, "http", "a.example.com", "/", {"k=host"});
  set_all(store, "http", "b.a.example.com", "/", {"k=domain; Domain=a.example.com"});
  EXPECT_EQ(header_for(store, "http", "a.example.com", "/"), "k=domain");
}

// Stores `count` cookies named prefix0, prefix1, ... from http://host/, in that order.
void fill(CookieStore& store, std::string_view host, std::string_view prefix, int count,
          Time now = kNow) {
  for (int i = 0; i < count; ++i) {
    const std::string header = std::string(prefix) + std::to_string(i) + "=v";
    store.store(header, make_request("http", host, "/"), now);
  }
}

bool holds(const CookieStore& store, std::string_view name) {
  for (const Cookie* cookie : store.all()) {
    if (cookie->name == name) return true;
  }
  return false;
}

TEST(CookieLimits, CookieSizeCountsNameValueAndAttributes) {
  const std::string attributes = "; Path=/; Max-Age=60";
  const auto cookie_of_size = [&](std::size_t size) {
    return "n=" + std::string(size - 2 - attributes.size(), 'x') + attributes;
  };
  struct Case {
    std::size_t size;
    bool stored;
  };
  for (const Case c : {Case{kMaxCookieBytes - 1, true}, Case{kMaxCookieBytes, true},
                       Case{kMaxCookieBytes + 1, false}, Case{64 * 1024, false}}) {
    CookieStore store;
    const std::string header = cookie_of_size(c.size);
    ASSERT_EQ(header.size(), c.size);
    EXPECT_EQ(store.store(header, make_request("http", "localhost", "/"), kNow), c.stored)
        << c.size;
    EXPECT_EQ(store.size(), c.stored ? 1u : 0u) << c.size;
  }
  // An oversized cookie does not replace or remove its twin either.
  CookieStore store;
  store.store("n=old", make_request("http", "localhost", "/"), kNow);
  store.store(cookie_of_size(kMaxCookieBytes + 1), make_request("http", "localhost", "/"), kNow);
  EXPECT_EQ(header_for(store, "http", "localhost", "/"), "n=old");
}

TEST(CookieLimits, PerRegistrableDomainAndOverall) {
  struct Fill {
    const char* host;
    int count;
  };
  struct Case {
    const char* what;
    std::vector<Fill> fills;
    // Cookies left per host, in the order of `fills`.
    std::vector<std::size_t> left;
  };
  const int per_domain = static_cast<int>(kMaxCookiesPerDomain);
  const Case cases[] = {
      {"at the limit", {{"a.example.com", per_domain}}, {kMaxCookiesPerDomain}},
      {"one over", {{"a.example.com", per_domain + 1}}, {kMaxCookiesPerDomain}},
      // Subdomains share their registrable domain's allowance: the oldest go, from any host.
      {"subdomains share", {{"a.example.com", 30}, {"b.example.com", 25}}, {25, 25}},
      {"sites are apart",
       {{"example.com", per_domain}, {"example.org", per_domain}},
       {kMaxCookiesPerDomain, kMaxCookiesPerDomain}},
      // Each address is its own site, whatever its last labels share.
      {"addresses are apart",
       {{"192.168.1.10", per_domain + 5}, {"192.168.1.11", 3}},
       {kMaxCookiesPerDomain, 3}},
      // A host that is itself a public suffix (no registrable domain) is its own site.
      {"single label", {{"localhost", per_domain + 1}, {"nas", 2}}, {kMaxCookiesPerDomain, 2}},
  };
  for (const Case& c : cases) {
    CookieStore store;
    for (std::size_t i = 0; i < c.fills.size(); ++i) {
      fill(store, c.fills[i].host, "c" + std::to_string(i) + "_", c.fills[i].count);
    }
    for (std::size_t i = 0; i < c.fills.size(); ++i) {
      std::size_t on_host = 0;
      for (const Cookie* cookie : store.all()) on_host += cookie->domain == c.fills[i].host;
      EXPECT_EQ(on_host, c.left[i]) << c.what << ": " << c.fills[i].host;
    }
  }

  // Overall: 61 sites of 50 cookies each are 3,050; the 50 least recently used go, which are
  // the first site's, though that site is within its own limit.
  CookieStore store;
  const int sites = static_cast<int>(kMaxCookies / kMaxCookiesPerDomain) + 1;
  for (int site = 0; site < sites; ++site) {
    fill(store, "s" + std::to_string(site) + ".example", "s" + std::to_string(site) + "_",
         per_domain);
  }
  EXPECT_EQ(store.size(), kMaxCookies);
  EXPECT_EQ(header_for(store, "http", "s0.example", "/"), "<none>");
  EXPECT_NE(header_for(store, "http", "s1.example", "/"), "<none>");
}

TEST(CookieLimits, EvictsExpiredFirstThenLeastRecentlyUsed) {
  const int per_domain = static_cast<int>(kMaxCookiesPerDomain);
  const auto request = [](std::string_view host) { return make_request("http", host, "/"); };
  {
    // Per domain: an expired cookie goes before the oldest live one.
    CookieStore store;
    fill(store, "a.example.com", "a", 10);
    store.store("short=1; Max-Age=60", request("b.example.com"), kNow);
    fill(store, "a.example.com", "b", per_domain - 11);
    store.store("new=1", request("a.example.com"), kNow + 120s);
    EXPECT_FALSE(holds(store, "short"));
    EXPECT_TRUE(holds(store, "a0"));
    EXPECT_EQ(store.size(), kMaxCookiesPerDomain);
  }
  {
    // Per domain: a cookie sent on a request is used again; the least recently used goes.
    CookieStore store;
    store.store("kept=1", request("a.example.com"), kNow);
    fill(store, "b.example.com", "b", per_domain - 1);
    EXPECT_EQ(header_for(store, "http", "a.example.com", "/"), "kept=1");
    store.store("new=1", request("b.example.com"), kNow);
    EXPECT_TRUE(holds(store, "kept"));
    EXPECT_FALSE(holds(store, "b0"));
    EXPECT_TRUE(holds(store, "b1"));
    // Replacing a cookie counts as using it.
    store.store("b1=again", request("b.example.com"), kNow);
    store.store("newer=1", request("b.example.com"), kNow);
    EXPECT_TRUE(holds(store, "b1"));
    EXPECT_FALSE(holds(store, "b2"));
  }
  {
    // Overall: an expired cookie of another site goes before the least recently used one, and
    // the least recently used goes even when its site is well within its own limit.
    CookieStore store;
    store.store("short=1; Max-Age=60", request("other.example"), kNow);
    store.store("oldest=1", request("lonely.example"), kNow);
    const int sites = static_cast<int>(kMaxCookies / kMaxCookiesPerDomain);
    for (int site = 0; site < sites; ++site) {
      fill(store, "s" + std::to_string(site) + ".example", "x", per_domain - (site == 0 ? 2 : 0));
    }
    ASSERT_EQ(store.size(), kMaxCookies);
    store.store("late=1", request("late.example"), kNow + 120s);
    EXPECT_FALSE(holds(store, "short"));
    EXPECT_TRUE(holds(store, "oldest"));
    EXPECT_EQ(store.size(), kMaxCookies);
    store.store("later=1", request("late.example"), kNow + 120s);
    EXPECT_FALSE(holds(store, "oldest"));
    EXPECT_EQ(store.size(), kMaxCookies);
  }
}

TEST(SetCookie, KeepsAttributesAndRefusesBadNames) {
  const auto parsed = parse_set_cookie(
      " sid = abc ; HttpOnly; SameSite=lax; secure; Domain=.Example.COM; Path=/p; Unknown=1");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->name, "sid");
  EXPECT_EQ(parsed->value, "abc");
  EXPECT_TRUE(parsed->http_only);
  EXPECT_TRUE(parsed->secure);
  EXPECT_EQ(parsed->same_site, SameSite::kLax);
  EXPECT_EQ(parsed->domain, "example.com");
  EXPECT_EQ(parsed->path, "/p");

  EXPECT_FALSE(parse_set_cookie("a=1; SameSite=sometimes")->same_site.has_value());
  EXPECT_EQ(parse_set_cookie("a=1; Domain=x.com; Domain=")->domain, "x.com");

  EXPECT_EQ(parse_set_cookie("novalue").error(), SetCookieError::kNoEquals);
  EXPECT_EQ(parse_set_cookie("  =v").error(), SetCookieError::kEmptyName);
  // Control characters would end up in the next request's header: the cookie is refused.
  for (std::string_view bad :
       {std::string_view("a=b\rc"), std::string_view("a=b\nc"), std::string_view("a\x01=b"),
        std::string_view("a=\x7f"), std::string_view("a=b\0c", 5)}) {
    EXPECT_EQ(parse_set_cookie(bad).error(), SetCookieError::kControlCharacter);
  }
  EXPECT_EQ(parse_set_cookie("a=b\tc")->value, "b\tc");  // HTAB is allowed inside
}

TEST(CookieMatching, RequestsFromUrls) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
    bool secure;
  };
  const Case cases[] = {
      {"http://NAS.Example.com:8080/a/b?c=d#e", "nas.example.com", "/a/b", false},
      {"https://192.168.1.10", "192.168.1.10", "/", true},
      {"http://[::1]:3000/x/", "[::1]", "/x/", false},
      {"http://0x7f.1/", "127.0.0.1", "/", false},
      {"wss://xn--bcher-kva.example/", "xn--bcher-kva.example", "/", true},
  };
  for (const Case& c : cases) {
    const auto url = url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    const Request request = make_request(*url);
    EXPECT_EQ(request.host, c.host) << c.url;
    EXPECT_EQ(request.path, c.path) << c.url;
    EXPECT_EQ(request.secure, c.secure) << c.url;
  }
}

TEST(CookieMatching, IpAddressesAndDomainMatch) {
  EXPECT_TRUE(is_ip_address("192.168.1.10"));
  EXPECT_TRUE(is_ip_address("[::1]"));
  EXPECT_TRUE(is_ip_address("0x7f.1"));
  EXPECT_FALSE(is_ip_address("localhost"));
  EXPECT_FALSE(is_ip_address("10.example"));

  EXPECT_TRUE(domain_match("a.b.example", "b.example"));
  EXPECT_FALSE(domain_match("ab.example", "b.example"));
  EXPECT_FALSE(domain_match("b.example", "a.b.example"));
  EXPECT_FALSE(domain_match("1.2.3.4", "3.4"));

  // Without the compiled-in list every supercookie would pass: make sure it is there.
  EXPECT_TRUE(is_public_suffix("com"));
  EXPECT_TRUE(is_public_suffix("co.uk"));
  EXPECT_FALSE(is_public_suffix("example.co.uk"));
}

TEST(CookieDate, RangeAndFormatting) {
  EXPECT_EQ(format_http_date(kEarliestTime), "Mon, 01 Jan 1601 00:00:00 GMT");
  EXPECT_EQ(format_http_date(kLatestTime), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(parse_cookie_date("Fri, 31 Dec 9999 23:59:59 GMT"), kLatestTime);
  EXPECT_EQ(parse_cookie_date("Mon, 01 Jan 1601 00:00:00 GMT"), kEarliestTime);
  EXPECT_FALSE(parse_cookie_date("Sun, 31 Dec 1600 23:59:59 GMT").has_value());
  EXPECT_FALSE(parse_cookie_date("Mon, 30 Feb 2026 10:00:00 GMT").has_value());
  EXPECT_EQ(parse_cookie_date("Sat, 29 Feb 2028 10:00:00 GMT"),
            std::chrono::sys_days{std::chrono::year{2028} / 2 / 29} + 10h);
}

}  // namespace
}  // namespace vellico::web::cookie
