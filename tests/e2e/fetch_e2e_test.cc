// The fetch bridge through the real shell and its compiled command table: a page on the
// frontend server calls `__BRIDGE__.http.fetch` against a second loopback server standing in
// for a LAN service, and reports what it got; the test checks the report and what the server
// received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/page_harness.h"

namespace vellico::testing {
namespace {

using json = nlohmann::json;

// Paths of the LAN server:
//   /echo           200, the request as JSON
//   /redirect/N     302 to /redirect/N-1; /redirect/0 goes to /echo
//   /see-other      303 to /echo
//   /found          302 to /echo
//   /empty          204
//   /gzip           "abc" labelled gzip
//   /big            5 MiB of a counting pattern, chunked
//   /set-cookie     sets a persistent and a session cookie
//   /slow           "first", then nothing until the client goes
HttpResponse lan(const HttpRequest& request) {
  const std::string path = request.path();
  if (path == "/echo") {
    // Pairs in an array, not an object keyed by name, so repeated headers and their order survive;
    // echoed() relies on this shape.
    json headers = json::array();
    for (const auto& [name, value] : request.headers) headers.push_back({name, value});
    return {
        .headers = {{"Content-Type", "application/json"}},
        .body =
            json{{"method", request.method}, {"headers", headers}, {"body", request.body}}.dump()};
  }
  if (path.starts_with("/redirect/")) {
    // The number starts after the ten characters of "/redirect/". It counts the hops left before
    // /redirect/0, which itself adds one more to /echo, so /redirect/9 takes ten redirects and
    // /redirect/10 takes eleven.
    const int n = std::stoi(path.substr(10));
    return {.status = 302,
            .reason = "Found",
            .headers = {{"Location", n == 0 ? "/echo" : "/redirect/" + std::to_string(n - 1)}}};
  }
  if (path == "/see-other") {
    return {.status = 303, .reason = "See Other", .headers = {{"Location", "/echo"}}};
  }
  if (path == "/found")
    return {.status = 302, .reason = "Found", .headers = {{"Location", "/echo"}}};
  if (path == "/empty") return {.status = 204, .reason = "No Content"};
  // The body is not valid gzip, so a client that tried to decode it could not hand the page these
  // three bytes.
  if (path == "/gzip") return {.headers = {{"Content-Encoding", "gzip"}}, .body = "abc"};
  if (path == "/big") {
    HttpResponse response;
    response.stream = [](const auto& send) {
      std::string piece(64 * 1024, '\0');
      // 80 pieces of 64 KiB make 5,242,880 bytes. Each byte is its offset in the whole body modulo
      // 251, which does not divide the piece size: the second piece starts at 65536 % 251 = 25,
      // not 0. A lost, repeated or swapped piece therefore shows up as wrong bytes in the page's
      // bigBody case.
      for (std::size_t sent = 0; sent < 5 * 1024 * 1024; sent += piece.size()) {
        for (std::size_t i = 0; i < piece.size(); ++i)
          piece[i] = static_cast<char>((sent + i) % 251);
        // A false result ends the stream early instead of producing the remaining pieces.
        if (!send(piece)) return;
      }
    };
    return response;
  }
  if (path == "/set-cookie") {
    // Max-Age is what makes the first cookie persistent; the second has no lifetime, so it belongs
    // to the session and must not survive the shell.
    return {.headers = {{"Set-Cookie", "kept=1; Max-Age=3600; Path=/"},
                        {"Set-Cookie", "session=2; Path=/"}}};
  }
  if (path == "/slow") {
    HttpResponse response;
    response.stream = [](const auto& send) {
      send("first");
      // The repeated dots let a failed send reveal that the client has gone. The count bounds the
      // wait at 600 × 50 ms, about 30 seconds, if it never goes.
      for (int i = 0; i < 600 && send("."); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    return response;
  }
  return {.status = 404, .reason = "Not Found"};
}

// Runs each case of CASES in order and posts {name: result} to /report; a case that throws
// reports {error: message}.
constexpr std::string_view kRunner = R"js(
const LAN = '{OTHER}';
const http = () => window.__BRIDGE__.http;
// The commands themselves, for what the page's Request cannot carry (credentials in the URL).
const rawFetch = async (config) => {
  const { invoke } = window.__BRIDGE__.core;
  const rid = await invoke('plugin:http|fetch', new Uint8Array(), {
    headers: { 'client-config': encodeURIComponent(JSON.stringify(config)) } });
  const head = await invoke('plugin:http|fetch_send', { rid });
  const bytes = [];
  for (;;) {
    const chunk = new Uint8Array(await invoke('plugin:http|fetch_read_body', { rid: head.rid }));
    if (chunk[chunk.length - 1] === 1) break;
    bytes.push(...chunk.subarray(0, chunk.length - 1));
  }
  return { ...head, text: new TextDecoder().decode(new Uint8Array(bytes)) };
};
const described = async (response) => ({
  status: response.status, statusText: response.statusText, url: response.url,
  headers: [...response.headers], nullBody: response.body === null,
  text: response.body === null ? null : await response.text(),
});
(async () => {
  const report = {};
  for (const [name, run] of Object.entries(CASES)) {
    try {
      report[name] = await run();
    } catch (error) {
      report[name] = { error: error instanceof Error ? error.message : String(error) };
    }
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(report) });
})();
)js";

// The order of the cases matters, because the runner awaits them one by one and they share a
// cookie store. The headers case expects no cookie to be sent and so comes before setCookie, while
// cookieSent must follow it. LAN, http, rawFetch and described are declared later, in kRunner,
// which works because the cases use them only when called.
constexpr std::string_view kCases = R"js(
const CASES = {
  headers: () => http().fetch(LAN + '/echo', { headers: {
    'X-One': '1', 'Cookie': 'page=1', 'Sec-Fetch-Mode': 'x', 'Origin': 'https://elsewhere.test',
    'Proxy-Authorization': 'Basic x', 'Keep-Alive': 'k' } }).then(described),
  range: () => http().fetch(LAN + '/echo', { headers: { Range: 'bytes=0-1', 'User-Agent': 'mine' } })
    .then(described),
  emptyPost: () => http().fetch(LAN + '/echo', { method: 'POST' }).then(described),
  postBody: () => http().fetch(LAN + '/echo', { method: 'POST', body: 'a=1' }).then(described),
  customMethod: () => http().fetch(LAN + '/echo', { method: 'PURGE' }).then(described),
  credentials: () => rawFetch({ method: 'GET', headers: [],
    url: LAN.replace('http://', 'http://us%20er:pa@') + '/echo' }),
  tenRedirects: () => http().fetch(LAN + '/redirect/9').then(described),
  elevenRedirects: () => http().fetch(LAN + '/redirect/10').then(described),
  noRedirects: () => http().fetch(LAN + '/found', { maxRedirections: 0 }).then(described),
  postOn303: () => http().fetch(LAN + '/see-other', { method: 'POST', body: 'x' }).then(described),
  noContent: () => http().fetch(LAN + '/empty').then(described),
  gzipKept: async () => {
    const response = await http().fetch(LAN + '/gzip');
    return [...new Uint8Array(await response.arrayBuffer())];
  },
  bigBody: async () => {
    const bytes = new Uint8Array(await (await http().fetch(LAN + '/big')).arrayBuffer());
    let wrong = 0;
    for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== i % 251) ++wrong;
    return { length: bytes.length, wrong };
  },
  abortWhileStreaming: async () => {
    const controller = new AbortController();
    const response = await http().fetch(LAN + '/slow', { signal: controller.signal });
    const reader = response.body.getReader();
    const first = await reader.read();
    controller.abort();
    try {
      await reader.read();
      return { first: first.value.length, after: 'resolved' };
    } catch (error) {
      return { first: first.value.length, after: String(error) };
    }
  },
  abortBefore: () => {
    const controller = new AbortController();
    controller.abort();
    return http().fetch(LAN + '/aborted', { signal: controller.signal });
  },
  dataUrl: () => http().fetch('data:,Hello').then(described),
  fileUrl: () => http().fetch('file:///etc/hostname'),
  danger: () => http().fetch(LAN + '/danger', { danger: { acceptInvalidCerts: false,
    acceptInvalidHostnames: false } }),
  dangerOutOfScope: () => http().fetch('http://192.169.1.10/', { danger: {} }),
  outOfScope: () => http().fetch('http://192.169.1.10/'),
  httpsRefused: () => http().fetch('https://localhost/'),
  setCookie: () => http().fetch(LAN + '/set-cookie').then(described),
  cookieSent: () => http().fetch(LAN + '/echo').then(described),
};
)js";

// Without a setCookie case, any cookie the server sees here must have been stored by an earlier
// shell.
constexpr std::string_view kCookieOnly = R"js(
const CASES = { cookieSent: () => http().fetch(LAN + '/echo').then(described) };
)js";

// The cases go before the runner in the same script: the runner reads CASES as soon as it starts,
// and a const cannot be read before its declaration has run.
std::map<std::string, std::string> pages(std::string_view cases) {
  return {{"/", "<!doctype html><meta charset=utf-8><script>" + std::string(cases) +
                    std::string(kRunner) + "</script>"}};
}

// The header `name` of an /echo body, or null.
json echoed(const json& result, std::string_view name) {
  // Works only on a result whose text is an /echo body. A case that failed holds just an error,
  // and at() would throw, so callers test for that first where they want a readable failure.
  const json body = json::parse(result.at("text").get<std::string>());
  for (const auto& pair : body.at("headers")) {
    std::string key = pair[0].get<std::string>();
    // Header names are case-insensitive and the echo keeps the spelling it received, so they are
    // lowered here; `name` must already be in lower case. The first match wins.
    std::ranges::transform(key, key.begin(),
                           [](char c) { return static_cast<char>(std::tolower(c)); });
    if (key == name) return pair[1];
  }
  return nullptr;
}

// Each call of run() starts a new frontend site and a new shell, but home_ stays the same within a
// test, so the cookie file carries over from one run to the next. The LAN server belongs to the
// test, and its request log spans the runs.
class FetchE2E : public PageTest {
 protected:
  // Runs `cases` in a shell of their own; with `saved_cookie`, waits until the cookie file holds
  // that persistent cookie before the shell is stopped (the save runs in the background).
  json run(HttpServer& lan_server, std::string_view cases,
           std::optional<std::string> saved_cookie = std::nullopt) {
    // Declared before the shell, so that it is destroyed after it and the frontend server outlasts
    // the shell that uses it.
    Site site(pages(cases));
    site.front = site.server().url("/");
    std::string other = lan_server.url("");
    site.other = other;
    auto shell = launch(site.front, /*table=*/true);
    json report = wait_report(site.server(), *shell);
    if (saved_cookie) {
      // The prefix has no closing quote, so attributes may follow the value: for "kept=1" it is
      // [{"raw_cookie":"kept=1. It matches only if that cookie is the first entry of the file.
      const std::string expected = "[{\"raw_cookie\":\"" + *saved_cookie;
      // Polls for up to 200 × 50 ms, about ten seconds, while the shell is still alive. The check
      // after the loop reads the file again and reports its text if the cookie never appeared.
      for (int i = 0; i < 200 && !cookie_text().starts_with(expected); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(cookie_text().starts_with(expected)) << cookie_text();
    }
    return report;
  }
  std::string cookie_text() const {
    const auto file = cookie_file();
    // No file yet reads as empty text, which cannot match the expected prefix, so run() simply
    // keeps polling.
    if (file.empty()) return {};
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path cookie_file() const {
    // The directory iterator throws on a folder that does not exist, as may be the case before the
    // shell has created it.
    if (!std::filesystem::exists(home_ / "data")) return {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "data")) {
      if (entry.path().filename() == ".cookies") return entry.path();
    }
    return {};
  }
};

TEST_F(FetchE2E, RequestsResponsesAndRefusals) {
  HttpServer lan_server(lan);
  const std::string lan_url = lan_server.url("");
  const json report = run(lan_server, kCases);
  // Stops here if no usable report came back, since the at() calls below would throw on anything
  // but an object.
  ASSERT_TRUE(report.is_object());
  SCOPED_TRACE(report.dump(1));
  // The port is left out because the frontend server's port is not known here; the origin check
  // compares only the prefix.
  const std::string front_origin = "http://127.0.0.1:";

  struct HeaderCase {
    std::string name;
    std::string header;
    json value;  // null: absent
  };
  // A null value means the server must not have seen the header. The range rows show that a Range
  // header brings in "accept-encoding: identity", which the plain request lacks, and that the page
  // may replace the user agent. "content-length: 3" is the length of "a=1", and the postOn303 rows
  // check that the followed request no longer describes a body.
  const HeaderCase header_cases[] = {
      {"headers", "x-one", "1"},
      {"headers", "keep-alive", "k"},
      {"headers", "cookie", nullptr},
      {"headers", "sec-fetch-mode", nullptr},
      {"headers", "proxy-authorization", nullptr},
      {"headers", "user-agent", "bridge-plugin-http/2.9.0"},
      {"headers", "accept-encoding", nullptr},
      {"headers", "accept", nullptr},
      {"range", "accept-encoding", "identity"},
      {"range", "user-agent", "mine"},
      {"emptyPost", "content-length", "0"},
      {"postBody", "content-length", "3"},
      {"credentials", "authorization", "Basic dXMgZXI6cGE="},
      {"postOn303", "content-length", nullptr},
      {"postOn303", "content-type", nullptr},
  };
  for (const auto& c : header_cases) {
    SCOPED_TRACE(c.name + " " + c.header);
    const json& result = report.at(c.name);
    ASSERT_FALSE(result.contains("error")) << result.dump();
    EXPECT_EQ(echoed(result, c.header), c.value);
  }
  // The page cannot set or suppress the origin: the frontend's is sent.
  EXPECT_TRUE(echoed(report.at("headers"), "origin").get<std::string>().starts_with(front_origin));

  struct StatusCase {
    std::string name;
    int status;
    std::string method;  // of the request the echo saw; empty: not an echo
    std::string url;
  };
  // The URL is that of the final response: /echo once redirects are followed, but /found itself
  // when maxRedirections is 0 and the 302 is handed to the page.
  const StatusCase status_cases[] = {
      {"customMethod", 200, "PURGE", lan_url + "/echo"},
      {"tenRedirects", 200, "GET", lan_url + "/echo"},
      {"postOn303", 200, "GET", lan_url + "/echo"},
      {"noRedirects", 302, "", lan_url + "/found"},
      {"noContent", 204, "", lan_url + "/empty"},
      {"dataUrl", 200, "", "http://data-url.invalid/"},
  };
  for (const auto& c : status_cases) {
    SCOPED_TRACE(c.name);
    const json& result = report.at(c.name);
    ASSERT_FALSE(result.contains("error")) << result.dump();
    EXPECT_EQ(result.at("status"), c.status);
    EXPECT_EQ(result.at("url"), c.url);
    // Only an /echo body is JSON with a method; noContent, for instance, has a null text that
    // could not be parsed.
    if (!c.method.empty()) {
      EXPECT_EQ(json::parse(result.at("text").get<std::string>()).at("method"), c.method);
    }
  }
  // The page's Headers object lists names sorted; the host's order is the server's.
  EXPECT_EQ(report.at("noRedirects").at("headers"),
            json::parse(R"([["connection","close"],["content-length","0"],["location","/echo"]])"));
  EXPECT_TRUE(report.at("noContent").at("nullBody").get<bool>());
  EXPECT_EQ(report.at("dataUrl").at("text"), "Hello");
  EXPECT_EQ(report.at("dataUrl").at("statusText"), "OK");
  EXPECT_EQ(report.at("dataUrl").at("headers"),
            json::parse(R"([["content-type","text/plain;charset=US-ASCII"]])"));
  EXPECT_EQ(report.at("gzipKept"), json::parse("[97,98,99]"));
  EXPECT_EQ(report.at("bigBody"), json::parse(R"({"length":5242880,"wrong":0})"));
  // The first read returns all that arrived by then: "first" and perhaps some dots.
  EXPECT_GE(report.at("abortWhileStreaming").at("first").get<int>(), 5);
  // The page converts the error with String(), which would give "Error: Request cancelled" for an
  // Error object, so this also checks that the stream fails with a plain string.
  EXPECT_EQ(report.at("abortWhileStreaming").at("after"), "Request cancelled");

  struct ErrorCase {
    std::string name;
    std::string message;
  };
  // From /redirect/10, ten redirects lead to /redirect/0 and the eleventh, to /echo, is refused,
  // hence the URL in the message. dangerOutOfScope breaks two rules at once and expects the scope
  // message, so the scope has to be checked before the dangerous settings.
  const ErrorCase error_cases[] = {
      {"elevenRedirects", "error following redirect for url (" + lan_url + "/redirect/0)"},
      {"abortBefore", "Request cancelled"},
      {"fileUrl", "scheme file not supported"},
      {"danger", "dangerous settings used but are not enabled"},
      {"dangerOutOfScope", "url not allowed on the configured scope: http://192.169.1.10/"},
      {"outOfScope", "url not allowed on the configured scope: http://192.169.1.10/"},
      {"httpsRefused", "url not allowed on the configured scope: https://localhost/"},
  };
  for (const auto& c : error_cases) {
    EXPECT_EQ(report.at(c.name), json({{"error", c.message}})) << c.name;
  }

  // Refused requests never reached the server; the cookie went back on the next request.
  for (const auto& request : lan_server.requests()) {
    EXPECT_NE(request.path(), "/danger");
    EXPECT_NE(request.path(), "/aborted");
  }
  EXPECT_EQ(echoed(report.at("cookieSent"), "cookie"), "kept=1; session=2");
}

// Three shells run in turn on one data folder: the first stores the cookies, the second shows
// which one was kept, and the third starts from a broken file.
TEST_F(FetchE2E, PersistentCookiesOutliveTheShellAndADamagedFileIsReplaced) {
  HttpServer lan_server(lan);
  {
    // Passing the cookie makes run() wait for the background save; without it the shell could stop
    // first and the second run would find nothing.
    const json first = run(lan_server, kCases, "kept=1");
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(echoed(first.at("cookieSent"), "cookie"), "kept=1; session=2");
  }
  // A second shell with the same data folder sends the persistent cookie only.
  const json second = run(lan_server, kCookieOnly);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(echoed(second.at("cookieSent"), "cookie"), "kept=1");

  const auto file = cookie_file();
  // Guards the write below, which would silently damage nothing if the path were empty.
  ASSERT_FALSE(file.empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next shell starts.
  std::ofstream(file, std::ios::trunc) << "not json";
  // The damaged file is ignored at start and replaced at the next save.
  const json third = run(lan_server, kCases, "kept=1");
  ASSERT_TRUE(third.is_object());
  // kCases sets both cookies again, so the session cookie is back. That the file was replaced is
  // checked inside run(), as "not json" cannot match the prefix it waits for.
  EXPECT_EQ(echoed(third.at("cookieSent"), "cookie"), "kept=1; session=2");
}

}  // namespace
}  // namespace vellico::testing
