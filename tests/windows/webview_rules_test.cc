// The WebView2 web view's runtime-free rules; built natively and for Windows.
#include "platform/win32/webview_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellico::platform::win32 {
namespace {

TEST(HostSchemeTarget, SplitsTheSchemeFromTheHostAndKeepsThePathEncoded) {
  struct Case {
    std::string url;
    // An empty optional means the URL must be refused; it never compares equal to a target, even
    // one with empty fields.
    std::optional<HostSchemeTarget> expected;
  };
  const Case cases[] = {
      {"http://ipc.localhost/plugin%3Awindow%7Cstart_dragging",
       HostSchemeTarget{"ipc", "/plugin%3Awindow%7Cstart_dragging"}},
      {"http://bridge.localhost/", HostSchemeTarget{"bridge", "/"}},
      {"http://bridge.localhost", HostSchemeTarget{"bridge", "/"}},
      {"http://IPC.LocalHost/a?b=c#d", HostSchemeTarget{"ipc", "/a"}},
      {"HTTP://ipc.localhost?x", HostSchemeTarget{"ipc", "/"}},
      {"http://ipc.localhost/a/b%2Fc", HostSchemeTarget{"ipc", "/a/b%2Fc"}},
      // Not a host-served scheme: another form, a port, user info, another host.
      {"https://ipc.localhost/cmd", std::nullopt},
      {"http://ipc.localhost:8080/cmd", std::nullopt},
      {"http://user@ipc.localhost/cmd", std::nullopt},
      {"http://localhost/cmd", std::nullopt},
      {"http://.localhost/cmd", std::nullopt},
      {"http://ipc.localhost.example/cmd", std::nullopt},
      {"http://ipc.localhostx/cmd", std::nullopt},
      {"http://1pc.localhost/cmd", std::nullopt},
      {"ipc://localhost/cmd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed URL tells which row
    // failed.
    EXPECT_EQ(host_scheme_target(c.url), c.expected) << c.url;
  }
}

// Ties the two functions together: a URL made from the filter must be accepted by the parser and
// give back the same scheme. Upper case in the scheme is folded here as well.
TEST(HostSchemeTarget, FilterMatchesWhatTheTargetAccepts) {
  EXPECT_EQ(host_scheme_filter("ipc"), "http://ipc.localhost/*");
  EXPECT_EQ(host_scheme_filter("Bridge"), "http://bridge.localhost/*");
  const std::string filter = host_scheme_filter("ipc");
  const auto target = host_scheme_target(filter.substr(0, filter.size() - 1) + "cmd");
  // ASSERT ends the test here, because the next line dereferences the optional.
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->scheme, "ipc");
}

TEST(WebViewLoads, HandsEveryOtherSchemeToTheSystem) {
  for (const char* url :
       {"https://app.example/", "http://ipc.localhost/x", "about:blank", "data:text/plain,hi",
        "blob:https://a.example/1", "file:///C:/x", "javascript:void(0)", "HTTPS://APP.EXAMPLE/"}) {
    EXPECT_TRUE(web_view_loads(url)) << url;
  }
  for (const char* url : {"mailto:someone@example.com", "tel:+123", "ms-settings:display",
                          "vellico:open", "ipc://localhost/cmd"}) {
    EXPECT_FALSE(web_view_loads(url)) << url;
  }
}

TEST(ResponseHeaderBlock, JoinsHeadersAndLeavesOutOnesThatWouldSplit) {
  EXPECT_EQ(response_header_block({}), "");
  // CR LF stands between headers only, in the order given, with none after the last.
  EXPECT_EQ(response_header_block({{"Content-Type", "application/json"},
                                   {"Access-Control-Allow-Origin", "*"},
                                   {"Access-Control-Expose-Headers", "Bridge-Response"},
                                   {"Bridge-Response", "ok"}}),
            "Content-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
            "Access-Control-Expose-Headers: Bridge-Response\r\nBridge-Response: ok");
  // A bad header is dropped whole, not escaped: a line break or NUL in the value, or a space, a
  // colon or nothing in the name. Seven go in and two come out, since an empty value and a tab are
  // allowed. The explicit length 3 keeps the NUL and the x after it in the string.
  EXPECT_EQ(response_header_block({{"X-A", "1\r\nSet-Cookie: injected=1"},
                                   {"X-B", std::string("2\0x", 3)},
                                   {"X C", "3"},
                                   {"", "4"},
                                   {"X-Bad:", "5"},
                                   {"X-Empty", ""},
                                   {"X-Ok", "tab\tand spaces"}}),
            "X-Empty: \r\nX-Ok: tab\tand spaces");
}

TEST(DecodeJsonString, GivesTheStringValueOnly) {
  struct Case {
    std::string json;
    // Empty text and no value are different results: a quoted empty string decodes to "", while
    // empty input gives nullopt.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"(  "padded" )", "padded"},
      {R"("")", ""},
      {R"("q\"b\\s\/n\nr\rt\tb\bf\f")", "q\"b\\s/n\nr\rt\tb\bf\f"},
      {R"("\u00e9\u4e2d")", "\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\ude00x")", "\xEF\xBF\xBDx"},
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
      // Not one JSON string.
      {"null", std::nullopt},
      {"42", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"("a" "b")", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {R"("bad \x escape")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\u12G4")", std::nullopt},
      {"\"raw\nnewline\"", std::nullopt},
      {R"("ends in backslash\")", std::nullopt},
      {"\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_json_string(c.json), c.expected) << c.json;
  }
}

}  // namespace
}  // namespace vellico::platform::win32
