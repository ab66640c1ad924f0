// The URL API beyond what the WPT parsing data covers: the setters (the basic URL parser with a
// state override), percent-encode sets, origins, and the Url value type itself.
#include "web/url/url.h"

#include <gtest/gtest.h>

#include <string>

#include "web/url/host.h"
#include "web/url/origin.h"
#include "web/url/parser.h"
#include "web/url/percent_encoding.h"

namespace vellico::web::url {
namespace {

Url must_parse(std::string_view input) {
  auto url = parse(input);
  EXPECT_TRUE(url.has_value()) << input;
  return url ? *url : *parse("invalid:");
}

enum class Setter {
  kProtocol,
  kUsername,
  kPassword,
  kHost,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash
};

struct SetterCase {
  Setter setter;
  std::string_view href;
  std::string_view value;
  std::string_view expected_href;
};

void apply(Url& url, Setter setter, std::string_view value) {
  switch (setter) {
    case Setter::kProtocol:
      url.set_protocol(value);
      break;
    case Setter::kUsername:
      url.set_username(value);
      break;
    case Setter::kPassword:
      url.set_password(value);
      break;
    case Setter::kHost:
      url.set_host(value);
      break;
    case Setter::kHostname:
      url.set_hostname(value);
      break;
    case Setter::kPort:
      url.set_port(value);
      break;
    case Setter::kPathname:
      url.set_pathname(value);
      break;
    case Setter::kSearch:
      url.set_search(value);
      break;
    case Setter::kHash:
      url.set_hash(value);
      break;
  }
}

// Each case: the URL, the setter and value, and the href the URL API gives afterwards.
constexpr SetterCase kSetterCases[] = {
    // protocol: a scheme may change only within the special or the non-special group, never
    // to "file" with credentials or a port, never away from "file" with an empty host.
    {Setter::kProtocol, "a://example.net", "", "a://example.net"},
    {Setter::kProtocol, "a://example.net", "B", "b://example.net"},
    {Setter::kProtocol, "a://example.net", "bC0+-.", "bc0+-.://example.net"},
    {Setter::kProtocol, "a://example.net", "0b", "a://example.net"},
    {Setter::kProtocol, "a://example.net", "b,c", "a://example.net"},
    {Setter::kProtocol, "a://example.net", "b\xC3\xA9", "a://example.net"},
    {Setter::kProtocol, "javascript:alert(1)", "defuse", "defuse:alert(1)"},
    {Setter::kProtocol, "http://test@example.net", "file", "http://test@example.net/"},
    {Setter::kProtocol, "https://example.net:1234", "file", "https://example.net:1234/"},
    {Setter::kProtocol, "file://localhost/", "http", "file:///"},
    {Setter::kProtocol, "file://hi/path", "https", "https://hi/path"},
    {Setter::kProtocol, "http://example.net", "b", "http://example.net/"},
    {Setter::kProtocol, "mailto:me@example.net", "http", "mailto:me@example.net"},
    {Setter::kProtocol, "ssh://me@example.net", "https", "ssh://me@example.net"},
    {Setter::kProtocol, "http://example.net", "https:foo : bar", "https://example.net/"},
    {Setter::kProtocol, "http://foo.com:443/", "https", "https://foo.com/"},
    {Setter::kProtocol, "https://foo.com:80/", "ws", "ws://foo.com/"},
    // username / password: percent-encoded with the userinfo set; impossible without a host.
    {Setter::kUsername, "http://example.net", "me", "http://me@example.net/"},
    {Setter::kUsername, "http://:secret@example.net", "me", "http://me:secret@example.net/"},
    {Setter::kUsername, "http://me@example.net", "", "http://example.net/"},
    {Setter::kUsername, "http://me:secret@example.net", "", "http://:secret@example.net/"},
    {Setter::kUsername, "http://example.net", "a:b@c/d", "http://a%3Ab%40c%2Fd@example.net/"},
    {Setter::kUsername, "http://example.net", "%c3%89t\xC3\xA9",
     "http://%c3%89t%C3%A9@example.net/"},
    {Setter::kUsername, "file:///home/you/index.html", "me", "file:///home/you/index.html"},
    {Setter::kUsername, "sc:///", "x", "sc:///"},
    {Setter::kUsername, "javascript://x/", "wario", "javascript://wario@x/"},
    {Setter::kPassword, "http://example.net", "secret", "http://:secret@example.net/"},
    {Setter::kPassword, "http://me:secret@example.net", "", "http://me@example.net/"},
    {Setter::kPassword, "http://example.net", "a b", "http://:a%20b@example.net/"},
    {Setter::kPassword, "unix:/run/foo.socket", "secret", "unix:/run/foo.socket"},
    // host: the value runs through the host state; a port in it is applied too.
    {Setter::kHost, "http://example.net", "example.com:8080", "http://example.com:8080/"},
    {Setter::kHost, "http://example.net:8080", "example.com", "http://example.com:8080/"},
    {Setter::kHost, "http://example.net:8080", "example.com:", "http://example.com:8080/"},
    {Setter::kHost, "http://example.net:8080", "example.com:80", "http://example.com/"},
    {Setter::kHost, "https://example.net", "example.com:80", "https://example.com:80/"},
    {Setter::kHost, "http://example.net/path", "example.com/stuff", "http://example.com/path"},
    {Setter::kHost, "http://example.net/path", "example.com?stuff", "http://example.com/path"},
    {Setter::kHost, "http://example.net/path", "example.com\\stuff", "http://example.com/path"},
    {Setter::kHost, "http://example.net/path", "example.com:8080stuff2",
     "http://example.com:8080/path"},
    // The host is set even though the port that follows is out of range.
    {Setter::kHost, "http://example.net/path", "example.com:65536", "http://example.com/path"},
    {Setter::kHost, "view-source+http://example.net/path", "example.com\\stuff",
     "view-source+http://example.net/path"},
    {Setter::kHost, "http://example.net/", "0x7F000001:8080", "http://127.0.0.1:8080/"},
    {Setter::kHost, "http://example.net/", "[::0:01]:2", "http://[::1]:2/"},
    {Setter::kHost, "http://example.net/", "[::1.2.3.]", "http://example.net/"},
    {Setter::kHost, "https://x/", "\xC3\x9F", "https://xn--zca/"},
    {Setter::kHost, "sc://x/", "\xC3\x9F", "sc://%C3%9F/"},
    {Setter::kHost, "sc://x/", "\t", "sc:///"},
    {Setter::kHost, "sc://x/", "#", "sc:///"},
    {Setter::kHost, "sc://x/", " ", "sc://x/"},
    {Setter::kHost, "sc://x/", "@", "sc://x/"},
    {Setter::kHost, "sc://test@test/", "", "sc://test@test/"},
    {Setter::kHost, "sc://test:12/", "", "sc://test:12/"},
    {Setter::kHost, "http://example.com/", "///bad.com", "http://example.com/"},
    {Setter::kHost, "sc://example.com/", "///bad.com", "sc:///"},
    {Setter::kHost, "https://example.com/", "a%C2%ADb", "https://ab/"},
    {Setter::kHost, "https://example.com/", "%C2%AD", "https://example.com/"},
    {Setter::kHost, "mailto:me@example.net", "example.com", "mailto:me@example.net"},
    {Setter::kHost, "file://y/", "x:123", "file://y/"},
    {Setter::kHost, "file://y/", "loc%41lhost", "file:///"},
    {Setter::kHost, "file://hi/x", "", "file:///x"},
    // hostname: like host, but a ":" makes the whole value void.
    {Setter::kHostname, "http://example.net:8080", "example.com:8080", "http://example.net:8080/"},
    {Setter::kHostname, "http://example.net:8080", "example.com", "http://example.com:8080/"},
    {Setter::kHostname, "http://example.net/path", "example.com/stuff", "http://example.com/path"},
    {Setter::kHostname, "non-spec:/.//p", "h", "non-spec://h//p"},
    {Setter::kHostname, "non-spec:/.//p", "", "non-spec:////p"},
    {Setter::kHostname, "file://y/", "loc%41lhost", "file:///"},
    // port: leading digits count; the default port becomes null; no port without a host.
    {Setter::kPort, "http://example.net", "8080", "http://example.net:8080/"},
    {Setter::kPort, "http://example.net:8080", "", "http://example.net/"},
    {Setter::kPort, "https://example.net:4433", "443", "https://example.net/"},
    {Setter::kPort, "https://example.net", "8080stuff", "https://example.net:8080/"},
    {Setter::kPort, "http://example.net:8080", "stuff", "http://example.net:8080/"},
    {Setter::kPort, "http://example.net:8080", "65536", "http://example.net:8080/"},
    {Setter::kPort, "http://example.net:8080/path", "8080?stuff", "http://example.net:8080/path"},
    {Setter::kPort, "https://domain.com:3000", "\n", "https://domain.com:3000/"},
    {Setter::kPort, "file://test/", "12", "file://test/"},
    {Setter::kPort, "sc:///", "12", "sc:///"},
    {Setter::kPort, "sc://x/", "12", "sc://x:12/"},
    {Setter::kPort, "non-base:value", "12", "non-base:value"},
    // pathname: the path start state; dot segments resolve; "?" and "#" are plain data.
    {Setter::kPathname, "https://example.net#nav", "home", "https://example.net/home#nav"},
    {Setter::kPathname, "https://example.net#nav", "../home", "https://example.net/home#nav"},
    {Setter::kPathname, "unix:/run/foo.socket?timeout=10", "/var/log/../run/bar.socket",
     "unix:/var/run/bar.socket?timeout=10"},
    {Setter::kPathname, "http://example.net/home?lang=fr#nav", "\\a\\%2E\\b\\%2e.\\c",
     "http://example.net/a/c?lang=fr#nav"},
    {Setter::kPathname, "view-source+http://example.net/home?lang=fr#nav", "\\a\\%2E\\b\\%2e.\\c",
     "view-source+http://example.net/\\a\\%2E\\b\\%2e.\\c?lang=fr#nav"},
    {Setter::kPathname, "http://example.net", "?", "http://example.net/%3F"},
    {Setter::kPathname, "sc://example.net", "#", "sc://example.net/%23"},
    {Setter::kPathname, "http://example.net", "a^b{c}`", "http://example.net/a%5Eb%7Bc%7D%60"},
    {Setter::kPathname, "http://example.net", "%2e%2E%c3%89t\xC3\xA9",
     "http://example.net/%2e%2E%c3%89t%C3%A9"},
    {Setter::kPathname, "file:///unicorn", "//monkey/..//", "file://///"},
    {Setter::kPathname, "non-spec:/", "/..//p", "non-spec:/.//p"},
    {Setter::kPathname, "non-spec:/.//", "p", "non-spec:/p"},
    {Setter::kPathname, "sc://example.net", "", "sc://example.net"},
    {Setter::kPathname, "mailto:you@example.net", "/foo", "mailto:you@example.net"},
    // search: a leading "?" is dropped; "" removes the query; "'" is encoded for special URLs.
    {Setter::kSearch, "https://example.net#nav", "lang=fr", "https://example.net/?lang=fr#nav"},
    {Setter::kSearch, "https://example.net?lang=en-US#nav", "?lang=fr",
     "https://example.net/?lang=fr#nav"},
    {Setter::kSearch, "https://example.net?lang=en-US#nav", "??lang=fr",
     "https://example.net/??lang=fr#nav"},
    {Setter::kSearch, "https://example.net?lang=en-US#nav", "?", "https://example.net/?#nav"},
    {Setter::kSearch, "https://example.net?lang=en-US#nav", "", "https://example.net/#nav"},
    {Setter::kSearch, "https://example.net", "a#b c'd", "https://example.net/?a%23b%20c%27d"},
    {Setter::kSearch, "sc://example.net", "a#b c'd", "sc://example.net?a%23b%20c'd"},
    {Setter::kSearch, "mailto:me@example.net", "subject=hi", "mailto:me@example.net?subject=hi"},
    // An opaque path keeps its "%20" before a removed query.
    {Setter::kSearch, "data:space ?query", "", "data:space%20"},
    // hash: a leading "#" is dropped; "" removes the fragment.
    {Setter::kHash, "https://example.net", "main", "https://example.net/#main"},
    {Setter::kHash, "https://example.net?lang=en-US", "##nav",
     "https://example.net/?lang=en-US##nav"},
    {Setter::kHash, "https://example.net?lang=en-US#nav", "#", "https://example.net/?lang=en-US#"},
    {Setter::kHash, "https://example.net?lang=en-US#nav", "", "https://example.net/?lang=en-US"},
    {Setter::kHash, "http://example.net", "#foo bar\"<>`",
     "http://example.net/#foo%20bar%22%3C%3E%60"},
    {Setter::kHash, "javascript:alert(1)", "castle", "javascript:alert(1)#castle"},
};

TEST(UrlSetters, StateOverrideTable) {
  for (const auto& test : kSetterCases) {
    Url url = must_parse(test.href);
    apply(url, test.setter, test.value);
    EXPECT_EQ(url.href(), test.expected_href)
        << "setter " << static_cast<int>(test.setter) << " on " << test.href << " with \""
        << test.value << "\"";
    // Whatever a setter leaves must be a URL that parses back to itself.
    auto again = parse(url.href());
    ASSERT_TRUE(again.has_value()) << url.href();
    EXPECT_EQ(again->href(), url.href());
  }
}

TEST(UrlSetters, ComponentsFollowTheEdit) {
  Url url = must_parse("http://u:p@example.net:8080/a/b?q=1#frag");
  url.set_hostname("[::1]");
  url.set_pathname("/c");
  EXPECT_EQ(url.hostname(), "[::1]");
  EXPECT_EQ(url.host_kind(), HostKind::kIPv6);
  EXPECT_EQ(url.host(), "[::1]:8080");
  EXPECT_EQ(url.port_number(), 8080);
  EXPECT_EQ(url.username(), "u");
  EXPECT_EQ(url.password(), "p");
  EXPECT_EQ(url.pathname(), "/c");
  EXPECT_EQ(url.query(), "q=1");
  EXPECT_EQ(url.fragment(), "frag");
  url.set_search("");
  url.set_hash("");
  EXPECT_EQ(url.query(), std::nullopt);
  EXPECT_EQ(url.fragment(), std::nullopt);
  EXPECT_EQ(url.href(), "http://u:p@[::1]:8080/c");
}

TEST(UrlSetters, HrefFailureLeavesUrlUnchanged) {
  Url url = must_parse("https://example.net/x");
  auto result = url.set_href("//no-scheme");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ParseError::kMissingSchemeNonRelativeUrl);
  EXPECT_EQ(url.href(), "https://example.net/x");
  ASSERT_TRUE(url.set_href("HTTP://EXAMPLE.ORG:80/y").has_value());
  EXPECT_EQ(url.href(), "http://example.org/y");
}

// The parser run directly on records, as URLPattern's canonicalization does: records that are
// not URLs (no host, a scheme set by hand) and the failure result the setters swallow.
TEST(BasicParser, StateOverrideOnRecords) {
  UrlRecord port_record;
  port_record.scheme = "https";
  EXPECT_TRUE(basic_parse("443", nullptr, port_record, State::kPort).has_value());
  EXPECT_EQ(port_record.port, std::nullopt);
  EXPECT_TRUE(basic_parse("8080x", nullptr, port_record, State::kPort).has_value());
  EXPECT_EQ(port_record.port, 8080);
  EXPECT_FALSE(basic_parse("x", nullptr, port_record, State::kPort).has_value());
  EXPECT_FALSE(basic_parse("65536", nullptr, port_record, State::kPort).has_value());

  UrlRecord dummy = parse("https://dummy.invalid/").value().to_record();
  EXPECT_FALSE(basic_parse("exa mple", nullptr, dummy, State::kHostname).has_value());
  EXPECT_EQ(dummy.host.serialized, "dummy.invalid");
  EXPECT_TRUE(basic_parse("EXAMPLE.com", nullptr, dummy, State::kHostname).has_value());
  EXPECT_EQ(dummy.host, (Host{HostKind::kDomain, "example.com"}));

  UrlRecord query_record;  // a new record: empty scheme, so not special
  query_record.query.emplace();
  EXPECT_TRUE(basic_parse("a b#c'", nullptr, query_record, State::kQuery).has_value());
  EXPECT_EQ(query_record.query, "a%20b%23c'");

  // A record and its Url convert both ways.
  const Url url = parse("sc://u@h:1/p?q#f").value();
  EXPECT_EQ(Url::from_record(url.to_record()).value().href(), url.href());
}

TEST(UrlValue, QueryAndFragmentDistinguishNullFromEmpty) {
  const Url empty = must_parse("http://a/?#");
  EXPECT_EQ(empty.query(), "");
  EXPECT_EQ(empty.fragment(), "");
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_EQ(empty.href_without_fragment(), "http://a/?");
  const Url none = must_parse("http://a/");
  EXPECT_EQ(none.query(), std::nullopt);
  EXPECT_EQ(none.fragment(), std::nullopt);
}

TEST(UrlValue, CopiesAreIndependent) {
  Url original = must_parse("https://example.com/a?b#c");
  Url copy = original;
  copy.set_pathname("/changed");
  EXPECT_EQ(original.pathname(), "/a");
  EXPECT_EQ(copy.pathname(), "/changed");
  EXPECT_EQ(copy.search(), "?b");
  EXPECT_FALSE(original == copy);
}

TEST(UrlParse, IllFormedUtf8IsReplacementCharacter) {
  // Lone continuation byte, truncated sequence, overlong and surrogate encodings.
  const Url url = must_parse("http://a/\x80x\xE2\x82y\xC0\xAF\xED\xA0\x80?\xFF#\xFE");
  EXPECT_EQ(url.pathname(), "/%EF%BF%BDx%EF%BF%BDy%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url.search(), "?%EF%BF%BD");
  EXPECT_EQ(url.hash(), "#%EF%BF%BD");
  EXPECT_FALSE(can_parse("http://\xFF/"));
}

TEST(UrlParse, StringBase) {
  EXPECT_EQ(parse("index.html", "https://app.example/").value().href(),
            "https://app.example/index.html");
  EXPECT_EQ(parse("../x?y", "https://app.example/a/b/c").value().href(),
            "https://app.example/a/x?y");
  EXPECT_EQ(parse("x", "not a url").error(), ParseError::kMissingSchemeNonRelativeUrl);
}

struct EncodeSetCase {
  const char* name;
  PercentEncodeSet set;
  std::string_view expected;
};

// Printable ASCII through each set, against the sets' definitions in the standard.
TEST(PercentEncoding, SetsEncodePrintableAscii) {
  constexpr std::string_view kPrintable =
      " !\"#$%&'()*+,-./"
      "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  const EncodeSetCase cases[] = {
      {"fragment", kFragmentSet,
       "%20!%22#$%&'()*+,-./"
       "0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_%60abcdefghijklmnopqrstuvwxyz{|}~"},
      {"query", kQuerySet,
       "%20!%22%23$%&'()*+,-./"
       "0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
      {"special-query", kSpecialQuerySet,
       "%20!%22%23$%&%27()*+,-./"
       "0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
      {"path", kPathSet,
       "%20!%22%23$%&'()*+,-./"
       "0123456789:;%3C=%3E%3F@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]%5E_%60abcdefghijklmnopqrstuvwxyz%7B|%"
       "7D~"},
      {"userinfo", kUserinfoSet,
       "%20!%22%23$%&'()*+,-.%2F0123456789%3A%3B%3C%3D%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%"
       "5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {"component", kComponentSet,
       "%20!%22%23%24%25%26'()*%2B%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%"
       "40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {"application/x-www-form-urlencoded", kFormUrlencodedSet,
       "%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%"
       "40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D%7E"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(utf8_percent_encode(kPrintable, test.set), test.expected) << test.name;
  }
  // Controls and every non-ASCII byte are in all of them (the C0 control set).
  EXPECT_EQ(utf8_percent_encode(std::string_view("\0\x1F\x7F\xC3\xA9", 5), kC0ControlSet),
            "%00%1F%7F%C3%A9");
  EXPECT_EQ(utf8_percent_encode("a b+c", kFormUrlencodedSet, SpaceAsPlus::kYes), "a+b%2Bc");
  EXPECT_EQ(utf8_percent_encode("\xFF", kC0ControlSet), "%EF%BF%BD");
}

TEST(PercentEncoding, Decode) {
  EXPECT_EQ(percent_decode("%25%s%1G%7e%7E%"), "%%s%1G~~%");
  EXPECT_EQ(percent_decode("%C3%A9%e2%82%AC"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(percent_decode("%00"), std::string_view("\0", 1));
}

TEST(Hosts, Ipv4AndIpv6Forms) {
  EXPECT_EQ(parse_host("0x7f.1", HostSyntax::kSpecial).value(),
            (Host{HostKind::kIPv4, "127.0.0.1"}));
  EXPECT_EQ(parse_host("192.168.0.257", HostSyntax::kSpecial).error(), HostError::kInvalidIPv4);
  EXPECT_EQ(parse_host("1.2.3.4.5", HostSyntax::kSpecial).error(), HostError::kInvalidIPv4);
  EXPECT_EQ(parse_host("a.1.2", HostSyntax::kSpecial).error(), HostError::kInvalidIPv4);
  EXPECT_EQ(parse_host("1.2.a", HostSyntax::kSpecial).value().kind, HostKind::kDomain);
  EXPECT_TRUE(ends_in_a_number("example.0x"));
  EXPECT_FALSE(ends_in_a_number("example.0xg"));
  EXPECT_EQ(parse_host("[1:0:0:1:0:0:0:1]", HostSyntax::kSpecial).value().serialized,
            "[1:0:0:1::1]");
  EXPECT_EQ(parse_host("[1:0:0:1:0:0:1:1]", HostSyntax::kSpecial).value().serialized,
            "[1::1:0:0:1:1]");
  EXPECT_EQ(parse_host("[1:0:1:1:1:1:1:1]", HostSyntax::kSpecial).value().serialized,
            "[1:0:1:1:1:1:1:1]");
  EXPECT_EQ(parse_host("[::ffff:192.168.0.1]", HostSyntax::kOpaque).value().serialized,
            "[::ffff:c0a8:1]");
  EXPECT_EQ(parse_host("[::1", HostSyntax::kSpecial).error(), HostError::kInvalidIPv6);
  // Opaque hosts keep case and are not IPv4-parsed.
  EXPECT_EQ(parse_host("Ex%41.1", HostSyntax::kOpaque).value(),
            (Host{HostKind::kOpaque, "Ex%41.1"}));
  EXPECT_EQ(parse_host("a<b", HostSyntax::kOpaque).error(), HostError::kForbiddenCodePoint);
  EXPECT_EQ(parse_host("", HostSyntax::kOpaque).value().kind, HostKind::kEmpty);
}

TEST(Hosts, DomainToAscii) {
  EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                            "cher.Example")
                .value(),
            "xn--bcher-kva.example");
  EXPECT_EQ(domain_to_ascii("EXAMPLE.com").value(), "example.com");
  // CheckHyphens and VerifyDnsLength are off; CheckBidi and CheckJoiners on.
  EXPECT_EQ(domain_to_ascii("-x-.\xC3\xA9").value(), "-x-.xn--9ca");
  EXPECT_EQ(domain_to_ascii(std::string(70, 'a') + ".\xC3\xA9").value(),
            std::string(70, 'a') + ".xn--9ca");
  EXPECT_FALSE(domain_to_ascii("a\xE2\x80\x8D"
                               "b")
                   .has_value());  // ZWJ outside a permitted context
  EXPECT_FALSE(domain_to_ascii("\xD7\x90"
                               "a")
                   .has_value());  // RTL label with an LTR letter
  EXPECT_TRUE(domain_to_ascii("\xD7\x90"
                              "1")
                  .has_value());  // RTL label ending in a digit
  EXPECT_FALSE(domain_to_ascii("a%b").has_value());
  EXPECT_FALSE(domain_to_ascii("\xC2\xAD").has_value());  // maps to nothing: empty result
}

TEST(Origins, SerializationAndComparison) {
  const Url a = must_parse("https://example.com:8443/a?x#y");
  const Url b = must_parse("https://EXAMPLE.com:8443/b");
  const Url c = must_parse("https://example.com/a");
  EXPECT_EQ(a.origin().serialize(), "https://example.com:8443");
  EXPECT_TRUE(a.origin().same_origin(b.origin()));
  EXPECT_FALSE(a.origin().same_origin(c.origin()));
  EXPECT_EQ(must_parse("http://[::1]:80/").origin().serialize(), "http://[::1]");
  EXPECT_EQ(must_parse("blob:https://example.com:443/uuid").origin().serialize(),
            "https://example.com");

  // Opaque origins: "null", the same only as themselves (and their copies).
  const Url data = must_parse("data:text/plain,hi");
  const Origin first = data.origin();
  const Origin copy = first;
  EXPECT_TRUE(first.is_opaque());
  EXPECT_EQ(first.serialize(), "null");
  EXPECT_TRUE(first.same_origin(copy));
  EXPECT_FALSE(first.same_origin(data.origin()));
  EXPECT_FALSE(must_parse("file:///x").origin().same_origin(must_parse("file:///x").origin()));
  EXPECT_FALSE(first.same_origin(a.origin()));
}

}  // namespace
}  // namespace vellico::web::url
