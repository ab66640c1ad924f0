#include "tests/support/proxy_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vellico::testing {
namespace {

// The poll timeout bounds how long an idle connection goes without checking stopping(); a plain
// blocking recv() would not look at it until the peer sent something or closed.
constexpr int kPollMs = 50;

// Appends what `fd` has to `data`; false at its end, on an error or when stopping.
bool read_more(int fd, std::string& data, const LoopbackListener& listener) {
  pollfd p{fd, POLLIN, 0};
  while (!listener.stopping()) {
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is the peer's orderly close and a negative value an error; callers treat both as the
    // end of input.
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

// Takes exactly `count` bytes from the front of what `fd` delivers (`data` holds the surplus).
std::optional<std::string> take(int fd, std::string& data, std::size_t count,
                                const LoopbackListener& listener) {
  // One read may bring several protocol fields. If 05 01 00 arrives at once, take(2) returns 05 01
  // and leaves 00 in `data`, so the next take(1) needs no read. A count of zero yields an empty
  // string, not a failure.
  while (data.size() < count) {
    if (!read_more(fd, data, listener)) return std::nullopt;
  }
  std::string out = data.substr(0, count);
  data.erase(0, count);
  return out;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback_address(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side ends; `pending` is what the client sent early.
void relay(int client, int upstream, std::string pending, const LoopbackListener& listener) {
  // These bytes have already left the client's socket, so recv() will not deliver them again; they
  // must go upstream before anything read later.
  if (!pending.empty() && !send_all(upstream, pending)) return;
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[65536];
  while (!listener.stopping()) {
    const int ready = ::poll(fds, 2, kPollMs);
    if (ready < 0) return;
    for (int i = 0; i < 2; ++i) {
      // poll() reports POLLHUP and POLLERR unasked. Reading on them too lets recv() deliver
      // remaining bytes or return the end or error that stops the relay.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      // The index 1 - i picks the opposite side: bytes from the client (0) go upstream (1), and
      // the reverse.
      if (!send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  // Five digits give at most 99999, so the sum below cannot overflow; the range check after the
  // loop then rejects 65536 to 99999 as well as 0.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

ProxyServer::ProxyServer(Kind kind, std::optional<std::string> credentials)
    : kind_(kind), credentials_(std::move(credentials)) {}

std::string ProxyServer::url(std::string_view scheme) const {
  // A scheme that is passed in is used for either kind; only an empty one is derived from kind_.
  if (scheme.empty()) scheme = kind_ == Kind::kHttp ? "http" : "socks5";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port());
}

std::vector<ProxyServer::Use> ProxyServer::uses() const {
  // Returns a copy made under the lock, so a test can inspect it while connections go on
  // recording.
  std::lock_guard lock(mutex_);
  return uses_;
}

void ProxyServer::record(Use use) {
  std::lock_guard lock(mutex_);
  uses_.push_back(std::move(use));
}

void ProxyServer::serve(int fd) {
  if (kind_ == Kind::kHttp) {
    serve_http(fd);
  } else {
    serve_socks5(fd);
  }
  ::close(fd);
}

void ProxyServer::serve_http(int fd) {
  std::string data;
  std::size_t head_end;
  // Searches the whole buffer after each read, because the blank line may be split between two
  // reads. A client that closes earlier leaves no Use.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more(fd, data, listener_)) return;
  }
  const std::string head = data.substr(0, head_end);
  data.erase(0, head_end + 4);
  Use use;
  std::size_t line_end = head.find("\r\n");
  use.request = head.substr(0, line_end);
  // The head lost its final line break, so the last field ends at npos. For "GET /
  // HTTP/1.1\r\nHost: a", line_end is 14, the field starts at 16, and the next search returns
  // npos, which ends the loop after this field.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? head.npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto value = line.find_first_not_of(' ', colon + 1);
    use.headers.emplace_back(line.substr(0, colon),
                             value == std::string::npos ? std::string() : line.substr(value));
  }
  // Copied because record() takes over `use`, while the request line still decides the answer.
  const std::string request = use.request;
  record(std::move(use));

  if (request.starts_with("CONNECT ")) {
    // "CONNECT host:port HTTP/1.1": tunnel to that port on 127.0.0.1.
    const std::string authority = request.substr(8, request.find(' ', 8) - 8);
    // Cutting at the last colon keeps IPv6 hosts working: "[::1]:443" gives "443". Without a
    // colon, npos + 1 wraps to 0 and the whole text is tried as a port.
    const auto port = port_of(std::string_view(authority).substr(authority.rfind(':') + 1));
    const int upstream = port ? connect_loopback(*port) : -1;
    if (upstream < 0) {
      send_all(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    if (send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) {
      relay(fd, upstream, std::move(data), listener_);
    }
    ::close(upstream);
    return;
  }
  send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kAnswer.size()) +
                   "\r\nConnection: close\r\n\r\n" + std::string(kAnswer));
  ::shutdown(fd, SHUT_WR);
}

void ProxyServer::serve_socks5(int fd) {
  std::string data;
  auto read = [&](std::size_t count) { return take(fd, data, count, listener_); };
  // Goes through unsigned char because plain char may be signed: a length byte of 0x90 must read
  // as 144, not -112.
  auto byte = [](const std::string& bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  // Greeting: VER NMETHODS METHODS...
  const auto greeting = read(2);
  if (!greeting || byte(*greeting, 0) != 5) return;
  const auto methods = read(byte(*greeting, 1));
  if (!methods) return;
  // Method 2 is user name and password, method 0 no authentication. With credentials set, a client
  // offering only method 0 gets 05 ff.
  const char wanted = credentials_ ? '\x02' : '\x00';
  if (methods->find(wanted) == std::string::npos) {
    send_all(fd, std::string("\x05\xff", 2));
    return;
  }
  if (!send_all(fd, std::string("\x05", 1) + wanted)) return;
  Use use;
  if (credentials_) {
    // RFC 1929: VER ULEN UNAME PLEN PASSWD.
    const auto version = read(2);
    if (!version) return;
    const auto user = read(byte(*version, 1));
    const auto password_length = read(1);
    if (!user || !password_length) return;
    const auto password = read(byte(*password_length, 0));
    if (!password) return;
    use.credentials = *user + ":" + *password;
    const bool accepted = use.credentials == *credentials_;
    if (!send_all(fd, std::string(accepted ? "\x01\x00" : "\x01\x01", 2)) || !accepted) {
      // Rejected credentials are recorded as well, with an empty request, so a test can see what
      // was offered.
      record(std::move(use));
      return;
    }
  }
  // Request: VER CMD RSV ATYP DST.ADDR DST.PORT; only CONNECT.
  const auto request = read(4);
  if (!request || byte(*request, 1) != 1) return;
  std::string host;
  switch (byte(*request, 3)) {
    case 1: {
      const auto address = read(4);
      if (!address) return;
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, address->data(), text, sizeof text);
      host = text;
      break;
    }
    case 3: {
      const auto length = read(1);
      const auto name = length ? read(byte(*length, 0)) : std::nullopt;
      if (!name) return;
      host = *name;
      break;
    }
    default:
      // The explicit length keeps the zero bytes, at the first of which a string built from the
      // literal alone would end.
      send_all(fd, std::string("\x05\x08\x00\x01\0\0\0\0\0\0", 10));
      return;
  }
  const auto port_bytes = read(2);
  if (!port_bytes) return;
  // The port arrives high byte first: 01 BB is 256 + 187 = 443.
  const auto port = static_cast<std::uint16_t>(byte(*port_bytes, 0) << 8 | byte(*port_bytes, 1));
  use.request = host + ":" + std::to_string(port);
  // Recorded before connecting, so the request shows up in uses() even when nothing listens on
  // that port.
  record(std::move(use));
  const int upstream = connect_loopback(port);
  if (upstream < 0) {
    send_all(fd, std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
    return;
  }
  if (send_all(fd, std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10))) {
    relay(fd, upstream, std::move(data), listener_);
  }
  ::close(upstream);
}

}  // namespace vellico::testing
