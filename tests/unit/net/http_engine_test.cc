// The engine against loopback servers: what goes on the wire, the head before the body, the
// body on demand with back-pressure, aborts, and failures before any response.
#include "net/http_engine.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <random>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/proxy_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace vellico::net {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using ::testing::Pair;

constexpr auto kWait = 10s;

std::unique_ptr<Engine> make_engine() {
  auto engine = Engine::create({});
  EXPECT_TRUE(engine.has_value());
  return std::move(*engine);
}

struct Started {
  std::shared_ptr<Transfer> transfer;
  HeadResult head;
};

Started start(Engine& engine, TransferRequest request) {
  std::promise<HeadResult> promise;
  auto future = promise.get_future();
  auto transfer = engine.start(std::move(request),
                               [&promise](HeadResult head) { promise.set_value(std::move(head)); });
  if (future.wait_for(kWait) != std::future_status::ready) {
    ADD_FAILURE() << "no head";
    transfer->abort();
  }
  return {transfer, future.get()};
}

ChunkResult read_one(Transfer& transfer) {
  std::promise<ChunkResult> promise;
  auto future = promise.get_future();
  transfer.read([&promise](ChunkResult chunk) { promise.set_value(std::move(chunk)); });
  if (future.wait_for(kWait) != std::future_status::ready) {
    ADD_FAILURE() << "no chunk";
    transfer.abort();
  }
  return future.get();
}

// The whole body, or the error that ended it.
std::expected<std::string, Error> read_all(Transfer& transfer) {
  std::string body;
  for (;;) {
    auto chunk = read_one(transfer);
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->end) return body;
    EXPECT_FALSE(chunk->bytes.empty());
    body += chunk->bytes;
  }
}

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TransferRequest get(const HttpServer& server, std::string_view path = "/") {
  return {.method = "GET", .url = server.url(path)};
}

TEST(HttpEngine, SendsOnlyTheRequestItIsGiven) {
  struct Case {
    std::string name;
    TransferRequest request;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;  // after Host, in order
    std::string body;
  };
  HttpServer server([](const HttpRequest&) { return HttpResponse{.body = "ok"}; });
  const std::vector<Case> cases = {
      {"get adds nothing", {.method = "GET", .url = server.url("/a")}, "GET", {}, ""},
      {"headers in order, repeats and an empty value kept",
       {.method = "GET",
        .url = server.url("/b"),
        .headers = {{"x-one", "1"}, {"x-empty", ""}, {"x-one", "2"}, {"user-agent", "ua"}}},
       "GET",
       {{"x-one", "1"}, {"x-empty", ""}, {"x-one", "2"}, {"user-agent", "ua"}},
       ""},
      {"body without content type or expect",
       {.method = "POST", .url = server.url("/c"), .body = std::string(2'000'000, 'b')},
       "POST",
       {{"Content-Length", "2000000"}},
       std::string(2'000'000, 'b')},
      {"custom method with a body",
       {.method = "PATCHY",
        .url = server.url("/d"),
        .headers = {{"content-type", "text/x"}},
        .body = "xyz"},
       "PATCHY",
       {{"content-type", "text/x"}, {"Content-Length", "3"}},
       "xyz"},
      {"custom method without a body",
       {.method = "DELETE", .url = server.url("/e")},
       "DELETE",
       {},
       ""},
      {"caller's content-length for an empty POST",
       {.method = "POST", .url = server.url("/f"), .headers = {{"content-length", "0"}}},
       "POST",
       {{"content-length", "0"}},
       ""},
  };
  auto engine = make_engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [transfer, head] = start(*engine, c.request);
    ASSERT_TRUE(head.has_value()) << head.error().detail;
    EXPECT_EQ(read_all(*transfer).value_or("failed"), "ok");
    const auto path = c.request.url.substr(c.request.url.rfind('/'));
    auto seen = server.wait_for_path(path, kWait);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->method, c.method);
    ASSERT_FALSE(seen->headers.empty());
    EXPECT_EQ(seen->headers.front().first, "Host");
    std::vector<std::pair<std::string, std::string>> rest(seen->headers.begin() + 1,
                                                          seen->headers.end());
    EXPECT_EQ(rest, c.headers);
    EXPECT_EQ(seen->body, c.body);
  }
}

TEST(HttpEngine, HeadArrivesBeforeTheBodyIsComplete) {
  std::latch head_seen(1);
  HttpServer server([&](const HttpRequest&) {
    HttpResponse response{.status = 207, .reason = "Multi"};
    response.headers = {{"X-Twice", "a"}, {"Content-Type", "text/plain"}, {"X-Twice", " b\t"}};
    response.stream = [&](const auto& send) {
      send("first");
      head_seen.wait();
      send("second");
    };
    return response;
  });
  auto engine = make_engine();
  auto [transfer, head] = start(*engine, get(server));
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  EXPECT_EQ(head->status, 207);
  EXPECT_THAT(head->headers, ElementsAre(Pair("X-Twice", "a"), Pair("Content-Type", "text/plain"),
                                         Pair("X-Twice", "b"), Pair("Transfer-Encoding", "chunked"),
                                         Pair("Connection", "close")));
  head_seen.count_down();
  EXPECT_EQ(read_all(*transfer).value_or("failed"), "firstsecond");
}

TEST(HttpEngine, ChunkedBodyArrivesIntactAndContentCodingsAreKept) {
  const std::string body = random_bytes(5 * 1024 * 1024);
  HttpServer server([&](const HttpRequest& request) {
    HttpResponse response;
    if (request.path() == "/gzip") response.headers = {{"Content-Encoding", "gzip"}};
    response.stream = [&](const auto& send) {
      for (std::size_t at = 0; at < body.size(); at += 70'001) {
        if (!send(std::string_view(body).substr(at, 70'001))) return;
      }
    };
    return response;
  });
  auto engine = make_engine();
  for (const char* path : {"/plain", "/gzip"}) {
    SCOPED_TRACE(path);
    auto [transfer, head] = start(*engine, get(server, path));
    ASSERT_TRUE(head.has_value()) << head.error().detail;
    auto received = read_all(*transfer);
    ASSERT_TRUE(received.has_value()) << received.error().detail;
    EXPECT_TRUE(*received == body) << "body differs; size " << received->size();
  }
}

TEST(HttpEngine, AnUnreadBodyPausesTheTransferAtTheThreshold) {
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr std::size_t kTotal = 64 * 1024 * 1024;
  std::atomic<std::size_t> sent = 0;
  HttpServer server([&](const HttpRequest&) {
    HttpResponse response;
    response.headers = {{"Content-Length", std::to_string(kTotal)}};
    response.stream = [&](const auto& send) {
      const std::string piece(kPiece, 'p');
      while (sent < kTotal && send(piece)) sent += kPiece;
    };
    return response;
  });
  auto engine = make_engine();
  auto [transfer, head] = start(*engine, get(server));
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  // Wait until the server can send no more: the engine stopped taking bytes.
  std::size_t last = 0;
  for (auto deadline = std::chrono::steady_clock::now() + kWait;
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(200ms);
    if (sent == last) break;
    last = sent;
  }
  EXPECT_LT(sent.load(), kTotal / 2) << "the transfer was not paused";
  auto first = read_one(*transfer);
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(first->bytes.size(), kPauseThreshold);
  EXPECT_LE(first->bytes.size(), kPauseThreshold + CURL_MAX_WRITE_SIZE);
  auto rest = read_all(*transfer);
  ASSERT_TRUE(rest.has_value()) << rest.error().detail;
  EXPECT_EQ(first->bytes.size() + rest->size(), kTotal);
}

TEST(HttpEngine, AbortMidBodyClosesTheConnectionAndFailsTheWaitingRead) {
  std::latch read_waiting(1);
  std::atomic<bool> peer_gone = false;
  HttpServer server([&](const HttpRequest&) {
    HttpResponse response;
    response.stream = [&](const auto& send) {
      send("start");
      read_waiting.wait();
      const std::string piece(16 * 1024, 'x');
      for (auto deadline = std::chrono::steady_clock::now() + kWait;
           std::chrono::steady_clock::now() < deadline;) {
        if (!send(piece)) {
          peer_gone = true;
          return;
        }
        std::this_thread::sleep_for(1ms);
      }
    };
    return response;
  });
  auto engine = make_engine();
  auto [transfer, head] = start(*engine, get(server));
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  auto first = read_one(*transfer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->bytes, "start");

  std::promise<ChunkResult> waiting;
  transfer->read([&](ChunkResult chunk) { waiting.set_value(std::move(chunk)); });
  transfer->abort();
  read_waiting.count_down();
  auto outcome = waiting.get_future().get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, Error::Kind::kAborted);
  // A later read fails the same way, and the server sees the connection close.
  EXPECT_EQ(read_one(*transfer).error().kind, Error::Kind::kAborted);
  for (auto deadline = std::chrono::steady_clock::now() + kWait;
       !peer_gone && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(peer_gone);
}

TEST(HttpEngine, AbortBeforeTheHeadFailsTheHead) {
  std::latch arrived(1);
  std::latch release(1);
  HttpServer server([&](const HttpRequest&) {
    arrived.count_down();
    release.wait();
    return HttpResponse{};
  });
  auto engine = make_engine();
  std::promise<HeadResult> promise;
  auto transfer = engine->start(get(server), [&](HeadResult head) { promise.set_value(head); });
  arrived.wait();
  transfer->abort();
  auto head = promise.get_future().get();
  release.count_down();
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, Error::Kind::kAborted);
}

TEST(HttpEngine, StoppingTheEngineAnswersEveryTransferAsAborted) {
  std::latch release(1);
  HttpServer server([&](const HttpRequest&) {
    release.wait();
    return HttpResponse{};
  });
  std::vector<std::future<HeadResult>> heads;
  {
    auto engine = make_engine();
    // Some of these have begun when the engine stops, some may still be queued.
    for (int i = 0; i < 4; ++i) {
      auto promise = std::make_shared<std::promise<HeadResult>>();
      heads.push_back(promise->get_future());
      engine->start(get(server), [promise](HeadResult head) { promise->set_value(head); });
    }
  }
  release.count_down();
  for (auto& head : heads) {
    ASSERT_EQ(head.wait_for(kWait), std::future_status::ready);
    auto result = head.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Error::Kind::kAborted);
  }
}

TEST(HttpEngine, NoResponseIsASendError) {
  std::uint16_t closed_port = 0;
  {
    closed_port = HttpServer([](const HttpRequest&) { return HttpResponse{}; }).port();
  }
  auto engine = make_engine();
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  auto [transfer, head] = start(*engine, {.method = "GET", .url = url});
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, Error::Kind::kSend);
}

TEST(HttpEngine, EmptyBodiesEndAtOnce) {
  HttpServer server([](const HttpRequest& request) {
    if (request.path() == "/204") return HttpResponse{.status = 204, .reason = "No Content"};
    return HttpResponse{.body = "ignored for HEAD"};
  });
  auto engine = make_engine();
  for (auto [method, path, status] : {std::tuple{"GET", "/204", 204}, {"HEAD", "/head", 200}}) {
    SCOPED_TRACE(path);
    auto [transfer, head] = start(*engine, {.method = method, .url = server.url(path)});
    ASSERT_TRUE(head.has_value()) << head.error().detail;
    EXPECT_EQ(head->status, status);
    EXPECT_EQ(read_all(*transfer).value_or("failed"), "");
  }
}

TEST(HttpEngine, TlsTrustsOnlyTheRootsItIsGiven) {
  testing::TlsServer server;
  ASSERT_TRUE(server.ready());
  testing::TempDir folder;
  const std::string other_cert = testing::TlsServer::make_certificate(folder.path(), "other");
  const std::string url = server.url();
  const std::string server_cert = server.certificate();

  struct Case {
    std::string name;
    std::string roots;
    bool trusted;
  };
  const Case cases[] = {
      {"its own certificate as the root", server_cert, true},
      {"another root only", other_cert, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = Engine::create({.ca_roots_pem = c.roots});
    ASSERT_TRUE(engine.has_value());
    auto [transfer, head] = start(**engine, {.method = "GET", .url = url});
    if (c.trusted) {
      ASSERT_TRUE(head.has_value()) << head.error().detail;
      EXPECT_EQ(head->status, 200);
      transfer->abort();
    } else {
      ASSERT_FALSE(head.has_value());
      EXPECT_EQ(head.error().kind, Error::Kind::kSend);
    }
  }
}

TEST(HttpEngine, ExplicitProxies) {
  HttpServer origin([](const HttpRequest&) { return HttpResponse{.body = "from the origin"}; });
  testing::TlsServer tls;
  ASSERT_TRUE(tls.ready());
  testing::ProxyServer http_proxy(testing::ProxyServer::Kind::kHttp);
  testing::ProxyServer socks(testing::ProxyServer::Kind::kSocks5);
  testing::ProxyServer socks_with_login(testing::ProxyServer::Kind::kSocks5, "user:pa ss");
  const std::string origin_port = std::to_string(origin.port());
  const std::string tls_authority = tls.url().substr(8, tls.url().size() - 9);
  const HeaderList proxy_login = {{"Proxy-Authorization", "Basic dXNlcjpwdw=="}};

  struct Case {
    std::string name;
    const testing::ProxyServer* proxy;
    ProxySetting setting;
    std::string url;
    // What the proxy was asked, or empty when the request must not reach it.
    std::string asked;
    // The body received, or empty for a failed send.
    std::string body;
  };
  const Case cases[] = {
      // An HTTP proxy gets the absolute URL and the headers meant for it; the target's name is
      // never resolved here.
      {"http proxy",
       &http_proxy,
       {.url = http_proxy.url(), .proxy_headers = proxy_login},
       "http://origin.test/a?b",
       "GET http://origin.test/a?b HTTP/1.1",
       std::string(testing::ProxyServer::kAnswer)},
      {"no_proxy bypasses it",
       &http_proxy,
       {.url = http_proxy.url(), .no_proxy = "example.test,127.0.0.1"},
       origin.url("/direct"),
       "",
       "from the origin"},
      // https through an HTTP proxy: a CONNECT tunnel, and the head is the server's, not the
      // proxy's answer to CONNECT.
      {"https through a tunnel",
       &http_proxy,
       {.url = http_proxy.url(), .proxy_headers = proxy_login},
       tls.url(),
       "CONNECT " + tls_authority + " HTTP/1.1",
       "<HTML>"},
      {"socks5",
       &socks,
       {.url = socks.url()},
       origin.url("/s"),
       "127.0.0.1:" + origin_port,
       "from the origin"},
      // socks5h hands the name to the proxy; the credentials travel in the proxy URL.
      {"socks5h with a login",
       &socks_with_login,
       {.url = "socks5h://user:pa%20ss@127.0.0.1:" + std::to_string(socks_with_login.port())},
       "http://origin.test:" + origin_port + "/h",
       "origin.test:" + origin_port,
       "from the origin"},
      {"socks5 refuses the login",
       &socks_with_login,
       {.url = "socks5://user:wrong@127.0.0.1:" + std::to_string(socks_with_login.port())},
       origin.url("/refused"),
       "",
       ""},
  };
  auto engine = Engine::create({.ca_roots_pem = tls.certificate()});
  ASSERT_TRUE(engine.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t uses_before = c.proxy->uses().size();
    auto [transfer, head] = start(**engine, {.method = "GET", .url = c.url, .proxy = c.setting});
    if (c.body.empty()) {
      ASSERT_FALSE(head.has_value());
      EXPECT_EQ(head.error().kind, Error::Kind::kSend);
      continue;
    }
    ASSERT_TRUE(head.has_value()) << head.error().detail;
    EXPECT_EQ(head->status, 200);
    EXPECT_FALSE(head->headers.empty());
    const auto body = read_all(*transfer);
    ASSERT_TRUE(body.has_value()) << body.error().detail;
    EXPECT_NE(body->find(c.body), std::string::npos) << *body;
    const auto uses = c.proxy->uses();
    if (c.asked.empty()) {
      EXPECT_EQ(uses.size(), uses_before);
      continue;
    }
    ASSERT_EQ(uses.size(), uses_before + 1);
    EXPECT_EQ(uses.back().request, c.asked);
    if (!c.setting.proxy_headers.empty()) {
      EXPECT_THAT(uses.back().headers,
                  ::testing::Contains(Pair("Proxy-Authorization", "Basic dXNlcjpwdw==")));
    }
  }
  EXPECT_EQ(socks_with_login.uses().front().credentials, "user:pa ss");
  const auto named = origin.wait_for_path("/h", kWait);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->header("host"), "origin.test:" + origin_port);
}

// A listener with a backlog of 0 whose one slot is taken: the kernel drops every further SYN,
// so a connection attempt neither succeeds nor fails until the client gives up.
class UnansweredListener {
 public:
  UnansweredListener() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listen_fd_, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(filler_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~UnansweredListener() {
    ::close(filler_fd_);
    ::close(listen_fd_);
  }
  [[nodiscard]] std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
  }

 private:
  int listen_fd_ = -1;
  int filler_fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(HttpEngine, ConnectTimeoutEndsAConnectionThatIsNeverAnswered) {
  UnansweredListener listener;
  auto engine = make_engine();
  const auto started = std::chrono::steady_clock::now();
  // Without the time-out, libcurl would wait far longer than kWait and start() would fail.
  auto [transfer, head] =
      start(*engine, {.method = "GET", .url = listener.url(), .connect_timeout = 200ms});
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, Error::Kind::kSend);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

TEST(HttpEngine, Http2OnlyWhenAlpnChoosesIt) {
  // The HTTP/2 server answers only a client that negotiated h2 by ALPN.
  testing::TlsServer h2(testing::TlsServer::Protocol::kHttp2);
  ASSERT_TRUE(h2.ready());
  auto engine = Engine::create({.ca_roots_pem = h2.certificate()});
  ASSERT_TRUE(engine.has_value());
  auto [transfer, head] = start(**engine, {.method = "GET", .url = h2.url()});
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  EXPECT_EQ(head->status, 200);
  EXPECT_THAT(head->headers, ::testing::Contains(Pair("content-length", "14")));
  EXPECT_EQ(read_all(*transfer).value_or("failed"), testing::TlsServer::kHttp2Page);

  // Plain http stays HTTP/1.1: no upgrade to h2c is offered.
  HttpServer plain([](const HttpRequest&) { return HttpResponse{.body = "ok"}; });
  auto [plain_transfer, plain_head] = start(**engine, get(plain, "/plain"));
  ASSERT_TRUE(plain_head.has_value()) << plain_head.error().detail;
  EXPECT_EQ(read_all(*plain_transfer).value_or("failed"), "ok");
  const auto seen = plain.wait_for_path("/plain", kWait);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->version, "HTTP/1.1");
  EXPECT_EQ(seen->header("upgrade"), "");
  EXPECT_EQ(seen->header("http2-settings"), "");
}

TEST(HttpEngine, RelaxedTlsChecksAreEachTheirOwnSwitch) {
  // The server's certificate names 127.0.0.1; "localhost" is another host name for it.
  testing::TlsServer server;
  ASSERT_TRUE(server.ready());
  const std::string by_ip = server.url();
  std::string by_name = by_ip;
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
  struct Case {
    std::string name;
    std::optional<std::string> roots;
    std::string url;
    bool verify_peer, verify_host, reached;
  };
  const Case cases[] = {
      {"unknown root, checked", std::nullopt, by_ip, true, true, false},
      {"unknown root, chain check off", std::nullopt, by_ip, false, true, true},
      {"trusted root, other host name, checked", server.certificate(), by_name, true, true, false},
      {"trusted root, other host name, host check off", server.certificate(), by_name, true, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = Engine::create({.ca_roots_pem = c.roots});
    ASSERT_TRUE(engine.has_value());
    auto [transfer, head] = start(**engine, {.method = "GET",
                                             .url = c.url,
                                             .verify_peer = c.verify_peer,
                                             .verify_host = c.verify_host});
    EXPECT_EQ(head.has_value(), c.reached) << (head ? "" : head.error().detail);
    transfer->abort();
  }
}

TEST(HttpEngine, TheTimeoutCoversTheWholeTransfer) {
  // The head comes at once, the body never ends: the time-out fails the waiting read.
  HttpServer server([](const HttpRequest&) {
    HttpResponse response;
    response.stream = [](const std::function<bool(std::string_view)>& send) {
      send("first");
      std::this_thread::sleep_for(3s);
    };
    return response;
  });
  auto engine = make_engine();
  auto [transfer, head] =
      start(*engine, {.method = "GET", .url = server.url("/"), .timeout = 300ms});
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  ChunkResult chunk = read_one(*transfer);
  if (chunk && !chunk->end) chunk = read_one(*transfer);
  ASSERT_FALSE(chunk.has_value());
  EXPECT_EQ(chunk.error().kind, Error::Kind::kBody);
  EXPECT_THAT(chunk.error().detail, ::testing::HasSubstr("imed out"));
}

}  // namespace
}  // namespace vellico::net
