// The `http` module's commands, called as the dispatcher calls them, against a loopback server:
// the refusals of `fetch` in step order, the life of the three request resources and of the
// response body, and data: responses.
#include "fetch/http_module.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "fetch/built_in_roots.h"
#include "tests/support/http_server.h"
#include "tests/support/tls_server.h"
#include "web/url/percent_encoding.h"

namespace vellico::fetch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;

// Label of the caller in call() and key of the table that table_size() and the discard test look
// up. They have to agree, or the tests would watch a different table from the one the commands
// fill.
constexpr std::string_view kWebView = "main";

// The scope the compiled table gives every fetch command.
class FetchScopeSource final : public bridge::ScopeSource {
 public:
  std::vector<std::shared_ptr<const void>> command_scopes(std::type_index,
                                                          const Convert& convert) const override {
    bridge::RawScopeLists lists;
    for (const char* pattern : {"http://localhost:*", "http://127.0.0.1:*"}) {
      lists.allow.push_back({{"url", pattern}});
    }
    return {convert(lists)};
  }
  // Null stands for no module-wide scope, so the two patterns above are all the scope a command is
  // given here.
  std::shared_ptr<const void> module_scope(std::type_index, const Convert&) const override {
    return nullptr;
  }
};

// An answer: the JSON text, the bytes, or the error message.
struct Answer {
  // call() sets at most one of value, bytes and error, by the kind of response. After a timeout
  // all three stay empty, so a test should assert the one it expects before reading it.
  std::optional<json> value;
  std::string text;  // the JSON text of a value, keys in the order sent
  std::optional<std::string> bytes;
  std::optional<std::string> error;
};

class HttpModuleTest : public ::testing::Test {
 protected:
  // The module shares resources_ with the fixture, which is how tests can count its entries and
  // discard the web view's table behind its back.
  HttpModuleTest() {
    module_ = make_http_module(
        {.resources = resources_,
         .engine = std::shared_ptr<net::Engine>(std::move(*net::Engine::create({}))),
         .spawn = [](runtime::Task task) {
           // Runs the task at once on the calling thread, so work that a command spawns while
           // being handled holds up its caller. Tests that act during a send therefore issue it
           // from a second thread.
           task();
           return true;
         }});
  }

  // Plays the dispatcher for one command: builds the invocation, waits for the resolver to be
  // answered and sorts the response into an Answer. The promise takes a single value, so a second
  // answer to the same command would throw.
  Answer call(std::string command, bridge::Body body, bridge::Headers headers = {}) {
    std::promise<bridge::Response> promise;
    bridge::Invocation invocation{
        .command = std::move(command),
        .body = std::move(body),
        .headers = std::move(headers),
        .caller = {.window_label = "main", .webview_label = std::string(kWebView)},
        .page_origin = *web::url::parse("https://app.test/page"),
        .scopes = std::make_shared<FetchScopeSource>(),
        .resolver = bridge::Resolver(bridge::Responder(
            [&promise](bridge::Response response) { promise.set_value(std::move(response)); })),
    };
    // Holds for refused commands too: a refusal travels through the resolver as an error answer,
    // not through this result.
    EXPECT_TRUE(module_->handle(invocation));
    auto future = promise.get_future();
    // The bounded wait turns an answer that does not come into a recorded failure and an empty
    // Answer, instead of blocking here forever.
    if (future.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    auto response = future.get();
    Answer answer;
    if (auto* ok = std::get_if<bridge::JsonAnswer>(&response)) {
      // The parsed form is for lookups by key. It sorts its keys, so the raw text is kept beside
      // it for checks on their order.
      answer.value = json::parse(ok->json);
      answer.text = ok->json;
    }
    if (auto* raw = std::get_if<bridge::BytesAnswer>(&response)) {
      // Built from a range, not a C string, because body chunks contain zero bytes that must
      // survive.
      answer.bytes = std::string(raw->bytes.begin(), raw->bytes.end());
    }
    if (auto* failed = std::get_if<bridge::ErrorAnswer>(&response)) {
      // An error is itself a JSON string. Decoding it lets tests compare plain messages, and an
      // error of another JSON type would throw here.
      answer.error = json::parse(failed->json).get<std::string>();
    }
    return answer;
  }

  // The request's settings travel as percent-encoded JSON in a header, which leaves the command
  // body free to carry the request body. By default that is an empty byte string.
  Answer fetch(const json& config, bridge::Body body = bridge::Bytes{}) {
    bridge::Headers headers;
    headers.add("client-config",
                web::url::utf8_percent_encode(config.dump(), web::url::kComponentSet));
    return call("fetch", std::move(body), std::move(headers));
  }
  // For the commands whose whole argument is one resource id: fetch_send, fetch_cancel,
  // fetch_read_body and fetch_cancel_body.
  Answer on(std::string command, std::uint32_t rid) {
    return call(std::move(command), json{{"rid", rid}});
  }

  // Live entries in the caller's table: three after a successful fetch, one while a response body
  // is open, none once that is finished or cancelled.
  std::size_t table_size() { return resources_->webview(kWebView)->size(); }

  std::shared_ptr<bridge::Resources> resources_ = std::make_shared<bridge::Resources>();
  std::shared_ptr<bridge::Module> module_;
};

// Headers are an array of [name, value] arrays. Callers with headers spell out json::array because
// nlohmann reads a braced list of string-first pairs as an object.
json config(std::string url, std::string method = "GET", json headers = json::array()) {
  return {{"method", method}, {"url", url}, {"headers", headers}};
}

TEST_F(HttpModuleTest, FetchRefusesInStepOrder) {
  struct Case {
    std::string name;
    std::optional<json> config;  // none: no client-config header
    bridge::Body body;
    std::string error;
  };
  const Case cases[] = {
      {"no header", std::nullopt, bridge::Bytes{}, "missing client-config header"},
      {"missing key", json{{"method", "GET"}, {"headers", json::array()}}, bridge::Bytes{},
       "missing field `url`"},
      {"body not an array", config("http://localhost/"), json{{"a", 1}},
       "invalid type: object, expected a sequence"},
      {"body element not a byte", config("http://localhost/"), json{1, 256},
       "invalid value: number 256, expected u8"},
      {"body element negative", config("http://localhost/"), json{0, -1},
       "invalid value: number -1, expected u8"},
      {"method", config("file:///x", "GE T"), bridge::Bytes{}, "invalid HTTP method"},
      {"header name", config("file:///x", "GET", json::array({json::array({"a b", "1"})})),
       bridge::Bytes{}, "invalid HTTP header name"},
      {"header value", config("file:///x", "GET", json::array({json::array({"a", "1\n"})})),
       bridge::Bytes{}, "failed to parse header value"},
      {"scheme before scope", config("file:///etc/hostname"), bridge::Bytes{},
       "scheme file not supported"},
      {"data url", config("data:text/plain"), bridge::Bytes{}, "failed to process data url"},
      {"data url body", config("data:;base64,%"), bridge::Bytes{},
       "failed to decode data url into bytes"},
      {"scope", config("http://10.0.0.1/"), bridge::Bytes{},
       "url not allowed on the configured scope: http://10.0.0.1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row without a config bypasses fetch(), which would always add the header.
    Answer answer = c.config ? fetch(*c.config, c.body) : call("fetch", c.body);
    EXPECT_EQ(answer.error, c.error);
  }
  json danger = config("http://localhost:1/");
  // Both flags are false and the request is still refused: the presence of the key is what counts.
  danger["danger"] = {{"acceptInvalidCerts", false}, {"acceptInvalidHostnames", false}};
  EXPECT_EQ(fetch(danger).error, "dangerous settings used but are not enabled");
  // With two faults present the scope message wins, which places the scope check before the one
  // for dangerous settings.
  danger["url"] = "http://10.0.0.1/";
  EXPECT_EQ(fetch(danger).error, "url not allowed on the configured scope: http://10.0.0.1/");
  // A refused fetch must leave nothing behind, whichever step refused it.
  EXPECT_EQ(table_size(), 0u);
}

TEST_F(HttpModuleTest, DataUrlResponse) {
  auto rid = fetch(config("data:,Hello"));
  ASSERT_TRUE(rid.value) << rid.error.value_or("");
  // One fetch registers three entries, although the caller is given a single id.
  EXPECT_EQ(table_size(), 3u);
  auto head = on("fetch_send", rid.value->get<std::uint32_t>());
  ASSERT_TRUE(head.value) << head.error.value_or("");
  const auto body = (*head.value)["rid"].get<std::uint32_t>();
  auto in_order = nlohmann::ordered_json::parse(head.text);
  // The id is not a value the test fixes, so it is removed before the exact comparison. The
  // ordered parser keeps the remaining keys as sent.
  in_order.erase("rid");
  // The URL names no media type, so the default text/plain;charset=US-ASCII is reported, and a
  // placeholder stands in for the data URL itself.
  EXPECT_EQ(
      in_order.dump(),
      R"({"status":200,"statusText":"OK","headers":[["content-type","text/plain;charset=US-ASCII"]],"url":"http://data-url.invalid/"})");
  // Sending uses up the three request entries and adds one for the body.
  EXPECT_EQ(table_size(), 1u);
  // A chunk ends with a flag byte, zero for data: five letters plus the flag make six bytes. The
  // explicit length keeps the zero, which would otherwise end the string.
  EXPECT_EQ(on("fetch_read_body", body).bytes, std::string("Hello\0", 6));
  // A lone byte of one marks the end of the body. Reading it also frees the entry, so the cancel
  // that follows finds nothing.
  EXPECT_EQ(on("fetch_read_body", body).bytes, std::string("\1", 1));
  EXPECT_EQ(on("fetch_cancel_body", body).error, bridge::invalid_resource_message(body));
  EXPECT_EQ(table_size(), 0u);
}

TEST_F(HttpModuleTest, CancelBeforeSendSendsNothing) {
  HttpServer server([](const HttpRequest&) { return HttpResponse{}; });
  auto rid = fetch(config(server.url("/never")));
  ASSERT_TRUE(rid.value) << rid.error.value_or("");
  const auto id = rid.value->get<std::uint32_t>();
  // Only asks that a JSON answer came back, whatever its content.
  EXPECT_TRUE(on("fetch_cancel", id).value);
  // The first cancel used up an entry, but not the request's own, since id still works in the send
  // below. The message is therefore matched by its ending alone.
  EXPECT_TRUE(on("fetch_cancel", id).error.value_or("").ends_with(" is invalid."));
  // The first send reports the cancellation and takes the request out of the table, so the second
  // finds the id invalid.
  EXPECT_EQ(on("fetch_send", id).error, "Request canceled");
  EXPECT_EQ(on("fetch_send", id).error, bridge::invalid_resource_message(id));
  EXPECT_EQ(table_size(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

// A server that holds each request until released, then streams until the client has gone.
class HeldServer {
 public:
  // The handler reports its arrival, blocks until released and then streams one byte at a time. A
  // failed send is how it learns that the client has closed, and gone_ passes that to the test
  // thread.
  HeldServer()
      : server_([this](const HttpRequest&) {
          arrived_.count_down();
          released_.wait();
          HttpResponse response;
          response.stream = [this](const auto& send) {
            // At most 200 rounds of 10 ms, about two seconds, so the handler ends even if the
            // client stays connected.
            for (int i = 0; i < 200 && !gone_; ++i) {
              gone_ = !send("x");
              std::this_thread::sleep_for(10ms);
            }
          };
          return response;
        }) {}
  // Runs before the members are destroyed, so a handler still blocked on released_ is let go even
  // when a test leaves early on a failed assertion.
  ~HeldServer() { release(); }

  HttpServer& server() { return server_; }
  void wait_for_request() { arrived_.wait(); }
  void release() {
    // Setting a promise twice throws, and both client_gone() and the destructor come through here.
    // The exchange lets only the first caller set it.
    if (!released_once_.exchange(true)) release_.set_value();
  }
  // Releases the request and waits for the client's side of its connection to close.
  bool client_gone() {
    // Must come first: the handler cannot notice a closed connection until it starts sending. The
    // wait below lasts up to about three seconds, longer than the stream's two.
    release();
    for (int i = 0; i < 300 && !gone_; ++i) std::this_thread::sleep_for(10ms);
    return gone_;
  }

 private:
  // Counts a single arrival, so a HeldServer may receive one request at most; a second would take
  // the latch below zero.
  std::latch arrived_{1};
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> released_once_ = false;
  std::atomic<bool> gone_ = false;
  // Declared last so that it is built after, and destroyed before, the latch, future and flags its
  // handler uses.
  HttpServer server_;
};

TEST_F(HttpModuleTest, CancelWhileSendingEndsTheSendAndTheConnection) {
  HeldServer held;
  auto rid = fetch(config(held.server().url("/wait")));
  ASSERT_TRUE(rid.value) << rid.error.value_or("");
  const auto id = rid.value->get<std::uint32_t>();
  // The send cannot finish while the server holds the request, so it needs its own thread to leave
  // this one free to cancel.
  auto sent = std::async(std::launch::async, [&] { return on("fetch_send", id); });
  // Makes sure the request is in flight. Without this wait the cancel could land before the send,
  // which is the previous test's case.
  held.wait_for_request();
  EXPECT_TRUE(on("fetch_cancel", id).value);
  EXPECT_EQ(sent.get().error, "Request canceled");
  EXPECT_EQ(table_size(), 0u);
  // The answer alone would not show that the exchange stopped, so the server's side is checked
  // too.
  EXPECT_TRUE(held.client_gone());
}

TEST_F(HttpModuleTest, DiscardingTheWebViewTableCancelsAWaitingSend) {
  HeldServer held;
  // A second request, prepared and never sent, goes quietly with the table.
  auto idle = fetch(config(held.server().url("/idle")));
  ASSERT_TRUE(idle.value) << idle.error.value_or("");
  auto rid = fetch(config(held.server().url("/wait")));
  ASSERT_TRUE(rid.value) << rid.error.value_or("");
  auto sent = std::async(std::launch::async,
                         [&] { return on("fetch_send", rid.value->get<std::uint32_t>()); });
  held.wait_for_request();
  // The page navigated away: its web view's table is discarded.
  resources_->discard_webview(kWebView);
  // The server has not been released yet, so a send that ends within this time was ended by the
  // discard and not by a response.
  ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sent.get().error, "Request canceled");
  EXPECT_TRUE(held.client_gone());
  // One request, the held one: the prepared /idle request did not reach the server.
  EXPECT_EQ(held.server().requests().size(), 1u);
}

TEST_F(HttpModuleTest, ResponseHeadAndStreamedBody) {
  std::promise<void> release;
  // Shared so that the stream function can hold its own copy.
  auto released = release.get_future().share();
  HttpServer server([&](const HttpRequest&) {
    // The reason "x" is deliberately unlike the standard phrase: statusText below has to come from
    // the status code, not from the server's line.
    HttpResponse response{.status = 203, .reason = "x"};
    // The same name in two spellings with another header between them, and a single byte 0xE9,
    // which is é in Latin-1.
    response.headers = {{"X-B", "1"}, {"Set-Cookie", "a=1"}, {"x-b", "\xe9"}};
    response.stream = [released](const auto& send) {
      send("one");
      released.wait();
      send("two");
    };
    return response;
  });
  auto rid = fetch(config(server.url("/s"), "POST"), bridge::Bytes{'h', 'i'});
  ASSERT_TRUE(rid.value) << rid.error.value_or("");
  auto head = on("fetch_send", rid.value->get<std::uint32_t>());
  ASSERT_TRUE(head.value) << head.error.value_or("");
  EXPECT_EQ((*head.value)["status"], 203);
  EXPECT_EQ((*head.value)["statusText"], "Non Authoritative Information");
  EXPECT_EQ((*head.value)["url"], server.url("/s"));
  // Names come back lowercased, with a repeated name's values together at its first appearance:
  // X-B, Set-Cookie, x-b becomes x-b, x-b, set-cookie. The 0xE9 byte arrives as é in valid JSON.
  EXPECT_EQ((*head.value)["headers"],
            json::parse(R"([["x-b","1"],["x-b","é"],["set-cookie","a=1"],)"
                        R"(["transfer-encoding","chunked"],["connection","close"]])"));
  const auto body = (*head.value)["rid"].get<std::uint32_t>();
  // Read while the server still waits to send "two", so a body gathered in full before delivery
  // would not pass.
  EXPECT_EQ(on("fetch_read_body", body).bytes, std::string("one\0", 4));
  release.set_value();
  std::string rest;
  // How the rest is split into chunks is left open: each one loses its flag byte and is appended,
  // until the lone end marker arrives.
  for (;;) {
    auto chunk = on("fetch_read_body", body);
    ASSERT_TRUE(chunk.bytes);
    if (*chunk.bytes == std::string("\1", 1)) break;
    rest += chunk.bytes->substr(0, chunk.bytes->size() - 1);
  }
  EXPECT_EQ(rest, "two");
  const auto seen = server.wait_for_path("/s", 5s);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, "hi");
  EXPECT_EQ(seen->header("origin"), "https://app.test");
}

TEST_F(HttpModuleTest, ClosingTheBodyClosesTheConnection) {
  // Declared before the server, whose handler refers to it.
  std::atomic<bool> gone = false;
  HttpServer server([&](const HttpRequest&) {
    HttpResponse response;
    response.stream = [&](const auto& send) {
      // Up to 1000 chunks of 16 KiB with 5 ms between them take at least five seconds, so the body
      // is still being sent when the test closes it.
      for (int i = 0; i < 1000; ++i) {
        if (!send(std::string(16 * 1024, 'x'))) {
          gone = true;
          return;
        }
        std::this_thread::sleep_for(5ms);
      }
    };
    return response;
  });
  auto rid = fetch(config(server.url("/")));
  ASSERT_TRUE(rid.value);
  auto head = on("fetch_send", rid.value->get<std::uint32_t>());
  ASSERT_TRUE(head.value) << head.error.value_or("");
  const auto body = (*head.value)["rid"].get<std::uint32_t>();
  EXPECT_TRUE(on("fetch_read_body", body).bytes);
  EXPECT_TRUE(on("fetch_cancel_body", body).value);
  // Cancelling removes the entry at once, even though the server may take a while to notice the
  // closed connection.
  EXPECT_EQ(on("fetch_read_body", body).error, bridge::invalid_resource_message(body));
  for (int i = 0; i < 500 && !gone; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone);
}

TEST_F(HttpModuleTest, ClientFailureNamesTheUrl) {
  std::uint16_t port = 0;
  {
    // The temporary server exists to obtain a port and is destroyed at the end of this statement,
    // so it no longer listens there when the request is sent.
    port = HttpServer([](const HttpRequest&) { return HttpResponse{}; }).port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto rid = fetch(config(url));
  ASSERT_TRUE(rid.value);
  // Preparing the request succeeds, because the connection is first tried by fetch_send. The
  // failed send still clears the table.
  EXPECT_EQ(on("fetch_send", rid.value->get<std::uint32_t>()).error,
            "error sending request for url (" + url + ")");
  EXPECT_EQ(table_size(), 0u);
}

TEST_F(HttpModuleTest, RedirectToAServerOutsideTheRootsFailsToSend) {
  testing::TlsServer tls;
  ASSERT_TRUE(tls.ready());
  HttpServer server([&](const HttpRequest&) {
    return HttpResponse{.status = 302, .reason = "Found", .headers = {{"Location", tls.url()}}};
  });
  auto rid = fetch(config(server.url("/to-tls")));
  ASSERT_TRUE(rid.value) << rid.error.value_or("");
  // The message names the redirect's target, not the URL that the page asked for.
  EXPECT_EQ(on("fetch_send", rid.value->get<std::uint32_t>()).error,
            "error sending request for url (" + tls.url() + ")");
}

}  // namespace
}  // namespace vellico::fetch
