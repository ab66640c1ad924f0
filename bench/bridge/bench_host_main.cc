// The shell as the end-to-end bridge benchmark runs it: the real start-up, the compiled
// command table with the `bench` commands granted, and the `bench` module. The frontend origin
// is the benchmark server on 127.0.0.1, given on the command line. Built only with the
// benchmarks; never installed.
//
//   vellico-bench-host http://127.0.0.1:<port>/
#include <fmt/core.h>

#include <string>

#include "access/command_table.h"
#include "bench/bridge/bench_module.h"
#include "shell/startup.h"
#include "web/url/url.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: {} <frontend origin, e.g. http://127.0.0.1:8080/>\n", argv[0]);
    return 2;
  }
  std::string origin = argv[1];
  auto frontend = vellico::web::url::parse(origin);
  if (!frontend) {
    fmt::print(stderr, "not a URL: {}\n", origin);
    return 2;
  }
  vellico::shell::run(
      [origin, host = std::string(
                   frontend->host())]() -> std::expected<vellico::shell::Context, std::string> {
        vellico::shell::Context context{vellico::shell::compiled_manifest()};
        context.manifest.frontend_origin = origin;
        // Nothing in a benchmark run may reach beyond this machine.
        context.manifest.module_config["updater"]["endpoints"] = {
            "https://127.0.0.1:9/latest.json"};
        auto table = vellico::access::compiled_command_table(host, vellico::access::url_patterns());
        if (!table) return std::unexpected(std::move(table.error()));
        vellico::bench::grant_bench_commands(*table);
        context.command_table = std::move(*table);
        return context;
      },
      vellico::shell::platform_host_factory(),
      [](vellico::shell::HostBuilder& builder, vellico::platform::Host&) {
        vellico::shell::register_module_or_die(
            builder, vellico::bench::make_bench_module(builder.webview_state().pending));
      });
}
