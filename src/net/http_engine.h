// The HTTP client engine: libcurl's multi interface driven by one thread, for every transfer of
// the process. A transfer is one request to one address; redirects, cookies and header policy
// belong to the caller, which sees each hop's response head and decides.
//
//   auto engine = net::Engine::create({.ca_roots_pem = roots});
//   auto transfer = (*engine)->start(std::move(request), [](net::HeadResult head) { ... });
//   transfer->read([](net::ChunkResult chunk) { ... });  // the next bytes, on demand
//   transfer->abort();                                  // at any time, from any thread
//
// Callbacks run on the engine thread (or on the caller's thread when read() finds bytes
// already buffered); they must return quickly and never block.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellico::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A transfer is paused once this many body bytes are buffered and nobody has read them, so a
// slow reader never makes the process hold an unbounded body.
inline constexpr std::size_t kPauseThreshold = std::size_t{1} << 20;

struct ProxySetting {
  // scheme://host:port; the scheme is http, https, socks4, socks4a, socks5 or socks5h.
  std::string url;
  // Hosts for which the proxy is bypassed, comma-separated; empty for none.
  std::string no_proxy;
  // Headers sent to the proxy only (a Proxy-Authorization for an HTTP proxy).
  HeaderList proxy_headers;
};

struct TransferRequest {
  std::string method;
  // An absolute http or https URL without user name and password.
  std::string url;
  // Sent in this order after the request line and Host. The engine adds no other header of
  // its own: no Accept, no User-Agent, no Content-Type, no Expect.
  HeaderList headers;
  // Absent: no body is sent and no Content-Length is added.
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // The whole transfer, from the start to the body's end; absent for no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Certificate chain and host-name checks of TLS. Turning either off is for configurations that
  // ask for it by name (an updater's "dangerous" settings); nothing else does.
  bool verify_peer = true;
  bool verify_host = true;
  // Absent: a direct connection; the environment is never read here.
  std::optional<ProxySetting> proxy;
};

struct Head {
  int status = 0;
  // The response's header fields in the order received, names as sent, values with the
  // surrounding whitespace removed (RFC 9110 §5.5), bytes unchanged.
  HeaderList headers;
};

struct Chunk {
  // Every byte received since the previous read; empty only at the end.
  std::string bytes;
  bool end = false;
};

struct Error {
  enum class Kind : std::uint8_t {
    kBuilder,  // the transfer could not be set up (a proxy or option libcurl refused)
    kSend,     // no response head: no connection, DNS, TLS, time-out, a broken response
    kBody,     // the connection failed while the body was received
    kAborted,  // abort() or the engine stopped
  };
  Kind kind;
  // libcurl's description, for logs and tests; never shown to the page.
  std::string detail;
};

using HeadResult = std::expected<Head, Error>;
using ChunkResult = std::expected<Chunk, Error>;
using HeadCallback = std::move_only_function<void(HeadResult)>;
using ChunkCallback = std::move_only_function<void(ChunkResult)>;

class Driver;

class Transfer {
 public:
  // Delivers every byte buffered since the last read at once; waits (without blocking the
  // caller) only when none is buffered. One read at a time; a second read while one waits
  // fails the new one with kAborted. After the head only.
  void read(ChunkCallback callback);
  // Stops the transfer and closes its connection; a waiting head or read gets kAborted.
  void abort();

  // Implementation state, shared with the engine thread.
  struct State;
  explicit Transfer(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class Engine {
 public:
  struct Options {
    // The trusted roots for TLS as PEM text. Absent: the system's certificate store.
    std::optional<std::string> ca_roots_pem;
  };

  [[nodiscard]] static std::expected<std::unique_ptr<Engine>, std::string> create(Options options);

  // Aborts every transfer still under way and joins the engine thread.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts `request` on a fresh connection; `on_head` gets the response head as soon as it is
  // complete (interim 1xx responses are skipped), or the error that ended the transfer first.
  // Callable from any thread.
  std::shared_ptr<Transfer> start(TransferRequest request, HeadCallback on_head);

 private:
  explicit Engine(std::shared_ptr<Driver> driver);
  std::shared_ptr<Driver> driver_;
};

}  // namespace vellico::net
