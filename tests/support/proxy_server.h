// Proxies on 127.0.0.1 and a free port, for the tests of explicit proxies: an HTTP proxy that
// answers absolute-form requests itself and tunnels CONNECT, and a SOCKS5 proxy (RFC 1928,
// with the user name and password method of RFC 1929 when credentials are set). Tunnels only
// ever lead to 127.0.0.1, whatever host the client names: a name is recorded, not resolved.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace vellico::testing {

class ProxyServer {
 public:
  enum class Kind : std::uint8_t { kHttp, kSocks5 };

  // What one client asked of the proxy.
  struct Use {
    // HTTP: the request line ("GET http://host/path HTTP/1.1", "CONNECT 127.0.0.1:443 HTTP/1.1").
    // SOCKS5: "host:port" of the CONNECT command, the host as the client sent it.
    std::string request;
    // HTTP: the request's header fields.
    std::vector<std::pair<std::string, std::string>> headers;
    // SOCKS5 with credentials: "user:password" as the client sent them.
    std::string credentials;
  };

  // The body an HTTP proxy answers an absolute-form request with.
  static constexpr std::string_view kAnswer = "answered by the proxy";

  // With `credentials` ("user:password"), a SOCKS5 proxy accepts only that user name and
  // password method and refuses other credentials.
  explicit ProxyServer(Kind kind, std::optional<std::string> credentials = std::nullopt);
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:<port>" or "socks5://127.0.0.1:<port>" (`scheme` replaces the latter's).
  [[nodiscard]] std::string url(std::string_view scheme = {}) const;
  [[nodiscard]] std::vector<Use> uses() const;

 private:
  void serve(int fd);
  void serve_http(int fd);
  void serve_socks5(int fd);
  void record(Use use);

  const Kind kind_;
  const std::optional<std::string> credentials_;
  mutable std::mutex mutex_;
  std::vector<Use> uses_;
  // Last: stopped and joined before the members its connections use are destroyed.
  LoopbackListener listener_{[this](int fd) { serve(fd); }};
};

}  // namespace vellico::testing
