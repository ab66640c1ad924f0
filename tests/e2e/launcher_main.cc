// The shell for end-to-end tests: the same start-up as `vellico`, with the frontend origin
// given on the command line so a test can point it at a server it started on 127.0.0.1.
// Built only with the tests; never installed.
#include <fmt/core.h>

#include <string>

#include "shell/startup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: {} <frontend origin, e.g. http://127.0.0.1:8080/>\n", argv[0]);
    return 2;
  }
  std::string origin = argv[1];
  vellico::shell::run([origin]() -> std::expected<vellico::shell::Context, std::string> {
    auto manifest = vellico::shell::compiled_manifest();
    manifest.frontend_origin = origin;
    // Nothing in a test run may reach beyond this machine: the update endpoint points at a
    // closed port of the loopback address.
    manifest.module_config["updater"]["endpoints"] = {"https://127.0.0.1:9/latest.json"};
    return vellico::shell::Context{std::move(manifest)};
  });
}
