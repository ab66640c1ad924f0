// The start-up sequence: invoke key, bridge script, modules, setup step, the manifest built on
// its own thread, the host, the event loop; on the loop's ready event the manifest's windows
// and then the setup step.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/command_table.h"
#include "bridge/access.h"
#include "bridge/pending_payloads.h"
#include "platform/host.h"
#include "platform/opener.h"
#include "shell/app_manifest.h"
#include "shell/host_builder.h"

namespace vellico::shell {

// The fatal start-up messages, written to standard error as they stand.
inline constexpr std::string_view kReservedModuleMessage = "valid plugin";
inline constexpr std::string_view kContextThreadMessage = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextPanicMessage =
    "the generated Bridge Context panicked during creation";
inline constexpr std::string_view kHostBuildMessage = "failed to start Vellico desktop";
inline constexpr std::string_view kSetupMessage = "Failed to setup app: ";

// Exit code when the manifest and access table cannot be built.
inline constexpr int kContextFailureExitCode = 101;

// The manifest thread's stack and name. Linux keeps only the first 15 bytes of the name.
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "generated bridge context creation";

// What the manifest thread builds: the manifest and the command table. `authority`, when set,
// replaces the authorization over the table, `opener` the desktop's opener, and
// `updater_roots` the system's certificate store for the updater's TLS (the test launcher's
// stand-ins).
struct Context {
  AppManifest manifest;
  access::CommandTable command_table;
  std::shared_ptr<bridge::Authority> authority;
  std::shared_ptr<platform::Opener> opener;
  std::optional<std::string> updater_roots;
};

// This build's manifest and the command table for its frontend origin.
[[nodiscard]] std::expected<Context, std::string> compiled_context();

using ContextFactory = std::move_only_function<std::expected<Context, std::string>()>;
// Registers modules after the service modules (the test launcher adds its test module here);
// they may keep the host, which outlives them.
using ModuleSetup = std::move_only_function<void(HostBuilder&, platform::Host&)>;
using HostFactory =
    std::move_only_function<std::expected<std::unique_ptr<platform::Host>, std::string>(
        const AppManifest&)>;

// The host of this build's platform backend, with website data in the per-user folders.
[[nodiscard]] HostFactory platform_host_factory();

// Runs `factory` on a new thread with an 8 MiB stack and waits for it. Fatal on failure.
[[nodiscard]] Context build_context_on_thread(ContextFactory factory);

// Registers `module` with `builder`; a reserved module name ends the process.
void register_module_or_die(HostBuilder& builder, std::shared_ptr<bridge::Module> module);

// The update service from the manifest's updater settings; settings the updater cannot use
// end the process with the module's start-up error.
[[nodiscard]] std::shared_ptr<update::UpdateService> make_update_service_or_die(
    const HostBuilder& builder, const AppManifest& manifest);

// Registers every module of the shell with `builder`, in this order: http, opener, dialog,
// updater, path, event, window, webview, app, resources, image, menu, then the modules
// `more_modules` adds, and last the channel module. The event, resources and channel modules
// work on the builder's web view state; the window and webview modules on `host`'s windows. A
// reserved module name ends the process.
void register_modules(HostBuilder& builder, const AppManifest& manifest, platform::Host& host,
                      ModuleSetup more_modules = {});

// Writes `message` and a line feed to standard error and ends the process at once, without
// unwinding and without a dialog.
[[noreturn]] void fatal(std::string_view message);

// The host's own content address, the base of page paths when there is no frontend origin.
inline constexpr std::string_view kAppContentBase = "http://bridge.localhost";

// The address a window's page reference resolves to: "index.html" is the frontend origin
// itself; other paths are joined to it by the URL standard; URLs are used as they are.
[[nodiscard]] std::expected<std::string, std::string> resolve_page_address(
    const AppManifest& manifest, const PageRef& page);

// Runs the shell on the calling (main) thread. Does not return: when the event loop ends the
// process exits with the loop's exit code.
[[noreturn]] void run(ContextFactory context, HostFactory host = platform_host_factory(),
                      ModuleSetup more_modules = {});

// run() with this build's compiled-in manifest.
[[noreturn]] void run_compiled();

}  // namespace vellico::shell
