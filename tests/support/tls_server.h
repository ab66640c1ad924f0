// A TLS peer on 127.0.0.1 and a free port: the openssl command's test server with a self-signed
// certificate made for the test, answering GET with a status page.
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
  TlsServer();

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
