// A small HTTP/1.1 server on 127.0.0.1 and a free port, for tests that need a peer. Each
// connection is served on its own thread; every response closes its connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace vellico::testing {

struct HttpRequest {
  std::string method;
  std::string target;   // path and query, as sent
  std::string version;  // "HTTP/1.1", as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or empty.
  [[nodiscard]] std::string header(std::string_view name) const;
  [[nodiscard]] std::string path() const { return target.substr(0, target.find('?')); }
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is streamed instead of `body`: chunked transfer coding unless `headers`
  // name a Content-Length, one chunk per call of `send`, which returns false once the peer has
  // gone. Runs on the connection's thread after the head has been sent.
  std::function<void(const std::function<bool(std::string_view)>& send)> stream;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();  // stops accepting and joins every connection thread

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "/") const;

  // Every request received so far, in arrival order.
  [[nodiscard]] std::vector<HttpRequest> requests() const;

  // Waits until the `nth` (from 0) request whose path is `path` has arrived; returns it, or
  // nothing on timeout.
  std::optional<HttpRequest> wait_for_path(std::string_view path, std::chrono::milliseconds timeout,
                                           std::size_t nth = 0);

 private:
  void serve(int fd);

  Handler handler_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HttpRequest> requests_;
  // Last: stopped and joined before the members its connections use are destroyed.
  LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

}  // namespace vellico::testing
