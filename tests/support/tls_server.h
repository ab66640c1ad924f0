// A TLS peer on 127.0.0.1 and a free port with a self-signed certificate made for the test:
// the openssl command's test server, answering GET with a status page over HTTP/1.x, or the
// nghttp2 project's server, which speaks only HTTP/2 and only when ALPN chose "h2".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vellico::testing {

class TlsServer {
 public:
  enum class Protocol : std::uint8_t {
    kHttp1,  // openssl s_server -www
    kHttp2,  // nghttpd serving one file, index.html, whose text is kHttp2Page
  };
  static constexpr std::string_view kHttp2Page = "served over h2";

  explicit TlsServer(Protocol protocol = Protocol::kHttp1);

  // Whether the server accepted a connection within a few seconds of starting.
  [[nodiscard]] bool ready() const { return ready_; }
  // "https://127.0.0.1:<port>/".
  [[nodiscard]] std::string url() const;
  // Its certificate as PEM text.
  [[nodiscard]] const std::string& certificate() const { return certificate_; }

  // A self-signed certificate for 127.0.0.1 written to `folder` as name.pem and name.key;
  // returns the PEM text.
  static std::string make_certificate(const std::filesystem::path& folder, const std::string& name);

 private:
  TempDir folder_{"vellico-tls"};
  std::string certificate_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> server_;
  bool ready_ = false;
};

}  // namespace vellico::testing
