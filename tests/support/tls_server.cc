#include "tests/support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vellico::testing {
namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

std::string TlsServer::make_certificate(const std::filesystem::path& folder,
                                        const std::string& name) {
  const auto cert = folder / (name + ".pem");
  const auto key = folder / (name + ".key");
  ChildProcess openssl({VELLICO_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key.string(), "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"});
  auto status = openssl.wait(30s);
  if (!status || !status->exited || status->code != 0) return {};
  std::ifstream in(cert);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TlsServer::TlsServer() {
  certificate_ = make_certificate(folder_.path(), "server");
  if (certificate_.empty()) return;
  port_ = free_port();
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      VELLICO_OPENSSL, "s_server", "-quiet", "-www", "-accept",
      "127.0.0.1:" + std::to_string(port_), "-cert", (folder_.path() / "server.pem").string(),
      "-key", (folder_.path() / "server.key").string()});
  for (int i = 0; i < 200 && !ready_; ++i) {
    ready_ = accepts_connections(port_);
    if (!ready_) std::this_thread::sleep_for(25ms);
  }
}

std::string TlsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace vellico::testing
