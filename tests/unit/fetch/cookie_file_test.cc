/*
 * Checks the JSON text that persistent cookies are saved as, in both directions. Cookies enter a
 * store through the Set-Cookie parser, are serialized at a fixed time, and are compared with
 * literal text or parsed back and compared field by field. Parsing has two kinds of refusal:
 * malformed text or a malformed record fails the whole file with an error code, while a
 * well-formed record that can't apply is dropped and the rest are kept. The time passed to both
 * functions decides which cookies count as expired.
 */
#include "fetch/cookie_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "web/cookie/set_cookie.h"

namespace vellico::fetch {
namespace {

using namespace std::chrono_literals;
using web::cookie::Time;

// A fixed present, 10:00:00 UTC on a Sunday, so that expiry times can be written out in the
// expected text.
constexpr Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + 10h;

// Goes through the real header parser, so the cookies have the defaults and flags a response would
// give them. A failed ASSERT leaves this helper, not the calling test.
void store(web::cookie::CookieStore& store, std::string_view header, std::string_view host,
           std::string_view path) {
  auto parsed = web::cookie::parse_set_cookie(header);
  ASSERT_TRUE(parsed.has_value()) << header;
  store.store(*parsed, web::cookie::make_request("http", host, path), kNow);
}

TEST(CookieFile, AtUtcTimes) {
  // Single-digit parts check that each is padded to two digits.
  const Time time = std::chrono::sys_days{std::chrono::year{2028} / 1 / 2} + 3h + 4min + 5s;
  EXPECT_EQ(format_at_utc(time), "2028-01-02T03:04:05Z");
  EXPECT_EQ(parse_at_utc("2028-01-02T03:04:05Z"), time);
  EXPECT_EQ(format_at_utc(web::cookie::kLatestTime), "9999-12-31T23:59:59Z");
  EXPECT_EQ(format_at_utc(web::cookie::kEarliestTime), "1601-01-01T00:00:00Z");
  // Only the exact form that is written is accepted. The list covers a missing digit, a wrong or
  // missing separator, lower case letters, an offset in place of Z, fractional seconds, a day that
  // doesn't exist, parts just out of range (24, 60, 60), a sign and the empty text.
  for (const char* bad :
       {"2028-1-02T03:04:05Z", "2028-01-02 03:04:05Z", "2028-01-02T03:04:05",
        "2028-01-02t03:04:05z", "2028-01-02T03:04:05+00:00", "2028-01-02T03:04:05.5Z",
        "2028-02-30T00:00:00Z", "2028-01-02T24:00:00Z", "2028-01-02T23:60:00Z",
        "2028-01-02T23:00:60Z", "+028-01-02T03:04:05Z", ""}) {
    EXPECT_FALSE(parse_at_utc(bad).has_value()) << bad;
  }
}

TEST(CookieFile, WritesPersistentCookiesInTheFileForm) {
  web::cookie::CookieStore cookies;
  // With no Path attribute the path comes from the request, and "/login" gives "/"; the false
  // beside it in the record says it wasn't set by an attribute. Max-Age is written as a date:
  // 10:00:00 plus 3600 s is 11:00:00.
  store(cookies, "sid=abc; Max-Age=3600", "192.168.1.10", "/login");
  // Has no expiry, so it is missing from the text below.
  store(cookies, "session=only", "192.168.1.10", "/");
  // The attributes come in a different order from the one they are written in: the file has a
  // fixed order, whatever the header had. The Domain attribute makes this a "Suffix" record, where
  // the cookie above is "HostOnly".
  store(cookies,
        "pref=dark; Path=/app; Domain=example.com; Secure; HttpOnly; SameSite=Strict; "
        "Expires=Sat, 01 Jan 2028 00:00:00 GMT",
        "nas.example.com", "/");
  EXPECT_EQ(serialize_cookie_file(cookies, kNow),
            R"([{"raw_cookie":"sid=abc; Expires=Sun, 13 Dec 2026 11:00:00 GMT",)"
            R"("path":["/",false],"domain":{"HostOnly":"192.168.1.10"},)"
            R"("expires":{"AtUtc":"2026-12-13T11:00:00Z"}},)"
            R"({"raw_cookie":"pref=dark; HttpOnly; SameSite=Strict; Secure; Path=/app; )"
            R"(Domain=example.com; Expires=Sat, 01 Jan 2028 00:00:00 GMT",)"
            R"("path":["/app",true],"domain":{"Suffix":"example.com"},)"
            R"("expires":{"AtUtc":"2028-01-01T00:00:00Z"}}])");
  // Once "sid" has expired it is no longer written.
  EXPECT_EQ(serialize_cookie_file(cookies, kNow + 3600s).find("sid="), std::string::npos);
}

TEST(CookieFile, ReadsBackWhatItWrites) {
  web::cookie::CookieStore cookies;
  store(cookies, "a=1; Max-Age=60; SameSite=None; Secure", "localhost", "/x/y");
  // A value outside ASCII that is valid UTF-8 must survive, unlike the next one; the domain is
  // given in mixed case.
  store(cookies, "b=\xe6\x98\xa5; Domain=Example.org; Path=/p; HttpOnly; Max-Age=600",
        "home.example.org", "/");
  store(cookies, "c=\xff; Max-Age=60", "localhost", "/");         // not UTF-8: memory only
  store(cookies, "d=\"a\\b\tc\"; Max-Age=60", "localhost", "/");  // JSON escapes
  const auto read = parse_cookie_file(serialize_cookie_file(cookies, kNow), kNow);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3u);
  // Removes "c", which the file leaves out, so that originals and records line up by index: a with
  // 0, b with 1, d with 2.
  auto originals = cookies.all();
  originals.erase(originals.begin() + 2);
  EXPECT_EQ((*read)[2].value, "\"a\\b\tc\"");
  for (std::size_t i = 0; i < 3; ++i) {
    const web::cookie::Cookie& a = *originals[i];
    const web::cookie::Cookie& b = (*read)[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.value, a.value);
    EXPECT_EQ(b.domain, a.domain);
    EXPECT_EQ(b.path, a.path);
    // Exact equality is possible because kNow and the ages are whole seconds, the finest step the
    // file's time format can hold.
    EXPECT_EQ(b.expiry, a.expiry);
    EXPECT_EQ(b.host_only, a.host_only);
    EXPECT_EQ(b.persistent, a.persistent);
    EXPECT_EQ(b.path_from_attribute, a.path_from_attribute);
    EXPECT_EQ(b.secure, a.secure);
    EXPECT_EQ(b.http_only, a.http_only);
    EXPECT_EQ(b.same_site, a.same_site);
  }
}

TEST(CookieFile, RejectsTextThatIsNotAnArrayOfRecords) {
  // Completes a record after its raw_cookie with valid fields, so that in the cases using it the
  // raw_cookie alone is at fault.
  const std::string good_tail =
      R"("path":["/",false],"domain":{"HostOnly":"h"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
  struct Case {
    std::string text;
    CookieFileError error;
  };
  // Grouped by the stage that refuses: text that isn't JSON, which includes invalid UTF-8, then
  // JSON that isn't an array, then an array with an element that isn't a proper record. "novalue"
  // fails for lack of an "=".
  const Case cases[] = {
      {"", CookieFileError::kNotJson},
      {"not json", CookieFileError::kNotJson},
      {"[{\"raw_cookie\":\"a=\xff\"," + good_tail + "]", CookieFileError::kNotJson},
      {"\xef\xbb\xbf[\xc0\xaf]", CookieFileError::kNotJson},
      // Nesting past the JSON reader's limit, which no file this program writes has.
      {std::string(100'000, '[') + std::string(100'000, ']'), CookieFileError::kNotJson},
      {"{}", CookieFileError::kNotArray},
      {"[1]", CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"novalue",)" + good_tail + "]", CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"a=1","path":"/","domain":{"HostOnly":"h"},"expires":"SessionEnd"}])",
       CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"a=1","path":["/",false],"domain":{"Host":"h"},"expires":"SessionEnd"}])",
       CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"a=1","path":["/",false],"domain":"Nowhere","expires":"SessionEnd"}])",
       CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"a=1","path":["/",false],"domain":{"HostOnly":"h"},"expires":{"AtUtc":"2030-01-01"}}])",
       CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"a=1","path":["/",false],"domain":{"HostOnly":"h"}}])",
       CookieFileError::kBadRecord},
      // A ";" would smuggle attributes into raw_cookie when the record is written back.
      {R"([{"raw_cookie":"a=1","path":["/",false],"domain":{"Suffix":"h; Secure"},"expires":"SessionEnd"}])",
       CookieFileError::kBadRecord},
      {R"([{"raw_cookie":"a=1","path":["/; HttpOnly",false],"domain":{"Suffix":"h"},"expires":"SessionEnd"}])",
       CookieFileError::kBadRecord},
  };
  for (const Case& c : cases) {
    const auto read = parse_cookie_file(c.text, kNow);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // An empty array is a valid file without cookies, whereas the empty text above is an error.
  EXPECT_TRUE(parse_cookie_file("[]", kNow).has_value());
}

TEST(CookieFile, DropsRecordsThatCanNeverApply) {
  // The expiry bound is exclusive: "old" ends exactly at kNow, 10:00:00, and is dropped, while
  // "kept" ends one second later and stays. The session record and the one without a domain go
  // too, although both are well formed.
  const std::string text =
      R"([{"raw_cookie":"old=1","path":["/",false],"domain":{"HostOnly":"h"},"expires":{"AtUtc":"2026-12-13T10:00:00Z"}},)"
      R"({"raw_cookie":"session=1","path":["/",false],"domain":{"HostOnly":"h"},"expires":"SessionEnd"},)"
      R"({"raw_cookie":"unbound=1","path":["/",false],"domain":"NotPresent","expires":{"AtUtc":"2030-01-01T00:00:00Z"}},)"
      R"({"raw_cookie":"kept=1","path":["/",false],"domain":{"HostOnly":"H"},"expires":{"AtUtc":"2026-12-13T10:00:01Z"}}])";
  const auto read = parse_cookie_file(text, kNow);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].name, "kept");
  // The host was written as "H"; domains are lowercased on reading.
  EXPECT_EQ((*read)[0].domain, "h");
}

}  // namespace
}  // namespace vellico::fetch
