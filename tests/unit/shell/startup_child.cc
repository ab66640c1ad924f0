// Runs one start-up path named on the command line, for tests that must see the process end:
// its standard error and exit status are what they check.
#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "shell/startup.h"
#include "tests/support/fake_platform.h"

using namespace vellico;

namespace {

std::shared_ptr<bridge::Module> module_named(std::string name) {
  return std::make_shared<bridge::CommandModule>(std::move(name), bridge::CommandModule::Table{});
}

shell::ContextFactory manifest_with(std::vector<shell::WindowRecord> windows) {
  return [windows]() -> std::expected<shell::Context, std::string> {
    auto manifest = shell::compiled_manifest();
    manifest.windows = windows;
    return shell::Context{std::move(manifest)};
  };
}

shell::HostFactory fake_host() {
  return
      [](const shell::AppManifest&) -> std::expected<std::unique_ptr<platform::Host>, std::string> {
        return std::make_unique<testing::FakeHost>();
      };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view which = argv[1];
  if (which == "reserved-core" || which == "reserved-bridge") {
    shell::HostBuilder builder;
    shell::register_module_or_die(builder, module_named("http"));
    shell::register_module_or_die(builder, module_named(std::string(which.substr(9))));
    return 0;
  }
  if (which == "context-error") {
    (void)shell::build_context_on_thread([]() -> std::expected<shell::Context, std::string> {
      return std::unexpected("bad table");
    });
    return 0;
  }
  if (which == "context-throws") {
    (void)shell::build_context_on_thread(
        []() -> std::expected<shell::Context, std::string> { throw std::runtime_error("thrown"); });
    return 0;
  }
  if (which == "context-thread") {
    // Reports the name and stack size of the thread the context is built on.
    (void)shell::build_context_on_thread([]() -> std::expected<shell::Context, std::string> {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      pthread_attr_t attr;
      std::size_t stack = 0;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      std::fprintf(stderr, "%s|%zu\n", name, stack);
      return shell::Context{};
    });
    return 0;
  }
  if (which == "context-no-memory") {
    // An address-space limit too small for an 8 MiB stack makes thread creation fail.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) return 3;
    std::fclose(statm);
    limit.rlim_cur = pages * 4096 + 4 * 1024 * 1024;
    setrlimit(RLIMIT_AS, &limit);
    (void)shell::build_context_on_thread(
        []() -> std::expected<shell::Context, std::string> { return shell::Context{}; });
    return 0;
  }
  if (which == "host-error") {
    shell::run(manifest_with({shell::main_window_record()}),
               [](const shell::AppManifest&)
                   -> std::expected<std::unique_ptr<platform::Host>, std::string> {
                 return std::unexpected("cannot open the display");
               });
  }
  if (which == "window-error") {
    // Two windows with one label: the second cannot be created.
    shell::run(manifest_with({shell::main_window_record(), shell::main_window_record()}),
               fake_host());
  }
  if (which == "template-error") {
    // A module page script the host cannot render: the window is not created.
    shell::run(manifest_with({shell::main_window_record()}), fake_host(),
               [](shell::HostBuilder& builder, platform::Host&) {
                 shell::register_module_or_die(
                     builder, std::make_shared<bridge::CommandModule>(
                                  "broken", bridge::CommandModule::Table{}, "__TEMPLATE_nothing__"));
               });
  }
  return 2;
}
