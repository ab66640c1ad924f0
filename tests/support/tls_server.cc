/*
 * Runs a real TLS server as a child process. The constructor makes a key and certificate in the
 * temporary folder, picks a port, starts the program for the protocol and then probes the port
 * until it accepts. Each step needs the files or the port of the one before.
 */
#include "tests/support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/loopback_listener.h"

namespace vellico::testing {
namespace {

using namespace std::chrono_literals;

std::uint16_t free_port() {
  // Binding to port 0 makes the kernel choose a port, which getsockname() reads back; closing the
  // socket frees it for the child to bind.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback_address(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback_address(port);
  // Only a TCP connection, dropped at once: it shows that the server listens, not that a TLS
  // handshake works.
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

std::string TlsServer::make_certificate(const std::filesystem::path& folder,
                                        const std::string& name) {
  const auto cert = folder / (name + ".pem");
  const auto key = folder / (name + ".key");
  // With -nodes the key is unencrypted, so the server can load it without asking for a passphrase.
  ChildProcess openssl({VELLICO_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key.string(), "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"});
  auto status = openssl.wait(30s);
  if (!status || !status->exited || status->code != 0) return {};
  std::ifstream in(cert);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TlsServer::TlsServer(Protocol protocol) {
  certificate_ = make_certificate(folder_.path(), "server");
  // Leaves server_ null, port_ 0 and ready_ false, so a test must check ready() first.
  if (certificate_.empty()) return;
  port_ = free_port();
  const std::string cert = (folder_.path() / "server.pem").string();
  const std::string key = (folder_.path() / "server.key").string();
  if (protocol == Protocol::kHttp2) {
    const auto htdocs = folder_.path() / "htdocs";
    std::filesystem::create_directory(htdocs);
    std::ofstream(htdocs / "index.html") << kHttp2Page;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{VELLICO_NGHTTPD, "--address=127.0.0.1",
                                 "--htdocs=" + htdocs.string(), std::to_string(port_), key, cert});
  } else {
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{VELLICO_OPENSSL, "s_server", "-quiet", "-www", "-accept",
                                 "127.0.0.1:" + std::to_string(port_), "-cert", cert, "-key", key});
  }
  // Up to 200 tries with 25 ms pauses, about 5 s, stopping at the first success.
  for (int i = 0; i < 200 && !ready_; ++i) {
    ready_ = accepts_connections(port_);
    if (!ready_) std::this_thread::sleep_for(25ms);
  }
}

std::string TlsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace vellico::testing
