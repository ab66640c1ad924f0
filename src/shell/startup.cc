/*
 * Takes the process from nothing to a running event loop, and ends it when the loop ends. run()
 * drives the sequence and keeps its state in one HostBuilder: the key, bridge script, opener,
 * updater roots and cookie jar go in first, because registering the modules reads them back. The
 * dispatcher is then made from the registered modules, and the loop's ready callback connects the
 * bridge before it creates windows and runs the setup step. Start-up errors are not recovered
 * from: they end the process through fatal(), or with a fixed exit code when the context cannot be
 * built.
 */
#include "shell/startup.h"

#include <fmt/core.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "access/authorization.h"
#include "bridge/channel_module.h"
#include "bridge/event_module.h"
#include "bridge/resources_module.h"
#include "fetch/built_in_roots.h"
#include "fetch/cookie_jar.h"
#include "fetch/http_module.h"
#include "net/http_engine.h"
#include "platform/bundle.h"
#include "platform/system.h"
#include "runtime/thread_name.h"
#include "services/app/app_module.h"
#include "services/dialog/dialog_module.h"
#include "services/dialog/message_dialog.h"
#include "services/image/image_module.h"
#include "services/menu/menu_module.h"
#include "services/opener/opener_module.h"
#include "services/path/path_module.h"
#include "services/webview/webview_module.h"
#include "services/window/window_module.h"
#include "shell/bridge_host.h"
#include "shell/invoke_key.h"
#include "shell/window_events.h"
#include "shell/window_icon.h"
#include "runtime/runtime.h"
#include "update/install.h"
#include "update/prompt.h"
#include "update/settings.h"
#include "update/updater_module.h"
#include "web/url/url.h"

namespace vellico::shell {
namespace {

// Carries over only what concerns the window itself. The record's page address, user agent,
// devtools and similar settings go into the web view options that on_ready() fills in.
platform::WindowOptions window_options(const WindowRecord& record,
                                       const std::optional<platform::RgbaImage>& icon) {
  platform::WindowOptions options;
  options.label = record.label;
  options.title = record.title;
  options.width = record.width;
  options.height = record.height;
  options.x = record.x;
  options.y = record.y;
  options.min_width = record.min_width;
  options.min_height = record.min_height;
  options.max_width = record.max_width;
  options.max_height = record.max_height;
  options.center = record.center;
  options.decorations = record.decorations;
  options.resizable = record.resizable;
  options.maximized = record.maximized;
  options.fullscreen = record.fullscreen;
  options.visible = record.visible;
  options.focus = record.focus;
  options.always_on_top = record.always_on_top;
  options.skip_taskbar = record.skip_taskbar;
  options.icon = icon;
  return options;
}

// The job shared by build_context_on_thread() and its thread. It has no lock: the creating thread
// leaves it alone between pthread_create and pthread_join.
struct ContextThread {
  ContextFactory factory;
  // Starts as an error, so a job whose factory has stored nothing cannot be taken for a finished
  // Context.
  std::expected<Context, std::string> result = std::unexpected(std::string("not run"));
};

// The outcome travels through the job, so the pthread return value is unused.
void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextThread*>(arg);
  runtime::set_current_thread_name(kContextThreadName);
  // An exception leaving a thread's start function would terminate the process. Caught here, it
  // becomes the same kind of error as one the factory returns, and the waiting thread reports both
  // alike.
  try {
    job->result = job->factory();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

// Creates the manifest's windows, then runs the setup step; both failures are fatal.
void on_ready(platform::Host& host, const std::shared_ptr<const AppManifest>& manifest,
              const HostBuilder& builder, SetupStep setup) {
  const auto icon = default_window_icon();
  for (const auto& record : manifest->windows) {
    // A record that is not to be created is skipped before its address is resolved, so a bad
    // address in it does not stop start-up.
    if (!record.create) continue;
    auto url = resolve_page_address(*manifest, record.url);
    // kSetupMessage already ends in a colon and a space, so nothing is put between it and the
    // reason. kHostBuildMessage has no such ending and is formatted with a separator.
    if (!url) fatal(fmt::format("{}{}", kSetupMessage, url.error()));
    platform::WebViewOptions webview{
        .label = record.label,
        .url = *url,
        .user_agent = record.user_agent,
        .devtools = record.devtools.value_or(false),
        .drag_drop_enabled = record.drag_drop_enabled,
        .incognito = record.incognito,
    };
    // Must come before create_window, which receives the scripts as part of the options. The list
    // is moved out as `own` and replaced by the complete one below; in between,
    // webview.user_scripts must not be read. Window and web view share one label.
    auto scripts = bootstrap_scripts(builder, *manifest,
                                     {.window_label = record.label,
                                      .webview_label = record.label,
                                      .own = std::move(webview.user_scripts)});
    if (!scripts) fatal(fmt::format("{}{}", kSetupMessage, scripts.error()));
    webview.user_scripts = std::move(*scripts);
    if (auto made = host.create_window(window_options(record, icon), webview); !made) {
      fatal(fmt::format("{}{}", kSetupMessage, made.error()));
    }
    // Follows the creation, so the events name a window that exists. With two windows, the first
    // is announced before the second is made.
    announce_created(*builder.webview_state().events, record.label);
  }
  // An empty step is skipped. By now each window marked for creation exists, so the step can rely
  // on them.
  if (setup) {
    if (auto done = setup(AppHandle{&host, manifest}); !done) {
      fatal(fmt::format("{}{}", kSetupMessage, done.error()));
    }
  }
}

}  // namespace

void fatal(std::string_view message) {
  // Written by length, since a string_view need not end in a null byte.
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  // abort() need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void register_module_or_die(HostBuilder& builder, std::shared_ptr<bridge::Module> module) {
  if (auto registered = builder.register_module(std::move(module)); !registered) {
    fatal(fmt::format("{}: {}", kReservedModuleMessage, registered.error()));
  }
}

namespace {

// The fetch module's set-up: one HTTP engine that trusts the built-in roots, and the cookie jar
// that start-up loaded (none in a host built without one).
fetch::HttpModuleDeps http_module_deps(const HostBuilder& builder) {
  auto engine = net::Engine::create({.ca_roots_pem = std::string(fetch::built_in_roots_pem())});
  if (!engine) fatal(fmt::format("{}: {}", kHostBuildMessage, engine.error()));
  // The resource table is the one register_modules() also gives to the updater, resources, image
  // and menu modules. The jar is read from the builder now, so it has to be set before the modules
  // are registered.
  return {.resources = builder.webview_state().resources,
          .engine = std::shared_ptr<net::Engine>(std::move(*engine)),
          .jar = builder.cookie_jar()};
}

// The cookie jar from its file; a folder or file that cannot be made is fatal.
std::shared_ptr<fetch::CookieJar> load_cookie_jar_or_die(const AppManifest& manifest) {
  auto jar = fetch::CookieJar::load_for_app(manifest.app_identifier);
  if (!jar) {
    const auto& error = jar.error();
    fatal(fmt::format("{}: cannot open the cookie jar `{}`: {}", kHostBuildMessage,
                      error.path.string(), error.error.message()));
  }
  return std::shared_ptr<fetch::CookieJar>(std::move(*jar));
}

// Keeps an unset variable (nullopt) apart from one set to nothing (an empty string). The value is
// copied because getenv's pointer refers to the environment, which later changes may overwrite.
std::optional<std::string> read_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The prompt's dialog: the platform's message dialog, shown through the event loop while a
// thread of the blocking pool waits for the answer.
std::function<bool(platform::MessageDialogRequest)> prompt_dialog(platform::Host& host) {
  // Holds the host by reference, so the host must outlive the returned function.
  return [&host](platform::MessageDialogRequest request) {
    // Read before the request is moved. Arguments are evaluated in no fixed order, so reading
    // request.buttons inside the call below could happen after the move.
    const platform::MessageButtons buttons = request.buttons;
    return services::message_accepted(buttons,
                                      services::show_message_blocking(host, std::move(request)));
  };
}

// Spawns the update prompt on the runtime, detached; start-up never waits for it.
void spawn_update_prompt(const update::UpdateService& service, platform::Host& host) {
  update::PromptDeps deps{
      .service = service,
      .preferred_languages =
          [] { return update::preferred_languages_from_locale(&read_environment); },
      .show_dialog = prompt_dialog(host),
      .spawn_blocking =
          [](runtime::Task task) {
            // Starting a thread throws std::system_error when the system refuses one. That ends
            // the process here instead of passing into the prompt's code.
            try {
              return runtime::Runtime::shared().blocking().spawn(std::move(task));
            } catch (const std::system_error& e) {
              fatal(fmt::format("OS can't spawn worker thread: {}", e.code().message()));
            }
          },
  };
  (void)runtime::Runtime::shared().tasks().spawn(
      [deps = std::move(deps)]() mutable { update::start_update_prompt(std::move(deps)); });
}

}  // namespace

std::shared_ptr<update::UpdateService> make_update_service_or_die(const HostBuilder& builder,
                                                                  const AppManifest& manifest) {
  const auto config = manifest.module_config.find("updater");
  // A manifest without an `updater` entry is parsed as an empty object, which leaves it to the
  // parser whether missing settings are acceptable.
  auto settings = update::parse_updater_settings(
      config != manifest.module_config.end() ? *config : nlohmann::json::object());
  if (!settings) fatal(update::module_start_error_text(settings.error()));
  // The updater trusts the system's certificate store, not the fetch bridge's built-in roots.
  auto engine = net::Engine::create({.ca_roots_pem = builder.updater_roots()});
  if (!engine) fatal(fmt::format("{}: {}", kHostBuildMessage, engine.error()));
  auto service = std::make_shared<update::UpdateService>();
  service->engine = std::shared_ptr<net::Engine>(std::move(*engine));
  // Captures its own settings, name, version and jar, because it is called after this function has
  // returned. Each call passes a fresh copy of the settings, so one updater cannot alter the next
  // one's. A jar set on the builder later would not be seen here.
  service->make_updater = [settings = std::move(*settings), name = manifest.app_name,
                           version = manifest.app_version, jar = builder.cookie_jar()] {
    return update::make_updater({
        .settings = settings,
        .product_name = name,
        .current_version = version,
        .launch_args = update::own_launch_arguments(),
        // The host's clean-up before the installer starts: the cookie jar's last save
        // reaches its file, as at any exit.
        .before_exit =
            [jar] {
              // A host built without a jar has no saves to wait for.
              if (jar) jar->wait_for_saves();
            },
        .executable_path = update::own_executable_path(),
    });
  };
  service->install = [](const update::UpdateRecord& record,
                        std::span<const std::uint8_t> verified) -> std::expected<void, update::Error> {
    // Looked up at each installation, not at start-up, so a failure goes back to the caller as an
    // update error and does not stop the shell from starting.
    auto environment = update::system_install_environment();
    if (!environment) return std::unexpected(environment.error());
    return update::install_update(record, verified, *environment);
  };
  return service;
}

void register_modules(HostBuilder& builder, const AppManifest& manifest, platform::Host& host,
                      ModuleSetup more_modules) {
  const WebViewState& state = builder.webview_state();
  // Has to precede the list below, where the updater module's entry dereferences
  // builder.update_service(). The setup step in run() reads the same service later.
  builder.set_update_service(make_update_service_or_die(builder, manifest));
  // One line per module, in the order their page scripts run: the service modules, then the
  // built-in ones. Each module's commands and page script are in its own folder.
  const std::shared_ptr<bridge::Module> modules[] = {
      fetch::make_http_module(http_module_deps(builder)),
      services::make_opener_module(builder.opener()),
      services::make_dialog_module(host, manifest.app_name),
      update::make_updater_module({.service = *builder.update_service(),
                                   .resources = state.resources,
                                   .pending = state.pending}),
      services::make_path_module(services::system_paths(manifest.app_identifier)),
      bridge::make_event_module(state.events),
      services::make_window_module(host),
      services::make_webview_module(host),
      services::make_app_module({
          .name = manifest.app_name,
          .version = manifest.app_version,
          .identifier = manifest.app_identifier,
          .bundle_marker = platform::built_in_bundle_marker(),
      }),
      bridge::make_resources_module(state.resources),
      services::make_image_module(state.resources),
      services::make_menu_module({
          .host = &host,
          .resources = state.resources,
          .pending = state.pending,
          .about = {.name = manifest.app_name, .version = manifest.app_version},
      }),
  };
  // The whole list is built before the first registration, so a module whose set-up is fatal ends
  // the process with none registered.
  for (const auto& module : modules) register_module_or_die(builder, module);
  // Modules the embedding program adds.
  if (more_modules) more_modules(builder, host);
  // The channel module comes last.
  register_module_or_die(builder, bridge::make_channel_module(state.pending));
}

HostFactory platform_host_factory() {
  return [](const AppManifest& manifest) {
    platform::HostOptions options{.app_identifier = manifest.app_identifier};
    auto data = platform::local_data_dir(manifest.app_identifier);
    auto cache = platform::cache_dir(manifest.app_identifier);
    // Both folders or neither: if the data folder is found but the cache folder is not,
    // website_data stays unset and the notice is printed.
    if (data && cache) {
      options.website_data = {.data = std::move(*data), .cache = std::move(*cache)};
    } else {
      // No home folder to keep it in: the page's website data lives as long as the process.
      std::fputs("vellico: no per-user data folder; website data will not be kept\n", stderr);
    }
    return platform::make_host(std::move(options));
  };
}

Context build_context_on_thread(ContextFactory factory) {
  ContextThread job{std::move(factory)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // `rc` carries the first failure through: if the stack size is refused, no thread is created,
  // the attributes are still destroyed, and the one check below reports it. pthread functions
  // return the error number and do not set errno, hence strerror(rc).
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(fmt::format("{}: {}", kContextThreadMessage, std::strerror(rc)));
  // `job` lives on this stack, so the thread has to finish before this function goes on. The join
  // also makes the thread's writes to job.result visible here.
  pthread_join(thread, nullptr);
  if (!job.result) {
    // The reason first, then the fixed line; exit without unwinding, with the fixed code.
    std::fprintf(stderr, "%s\n%.*s\n", job.result.error().c_str(),
                 static_cast<int>(kContextPanicMessage.size()), kContextPanicMessage.data());
    // _Exit runs no exit handlers and need not flush streams, so this is done by hand.
    std::fflush(stderr);
    std::_Exit(kContextFailureExitCode);
  }
  return std::move(*job.result);
}

std::expected<std::string, std::string> resolve_page_address(const AppManifest& manifest,
                                                             const PageRef& page) {
  if (const auto* external = std::get_if<ExternalUrl>(&page)) return external->url;
  const auto& path = std::get<AppPath>(page).path;
  // Without a frontend origin, pages come from the host's own content address.
  const std::string_view base =
      manifest.frontend_origin.empty() ? kAppContentBase : manifest.frontend_origin;
  // The default page is the base itself: the origin's root, never ".../index.html".
  if (path == "index.html") return std::string(base);
  // Only the exact text "index.html" took the shortcut above. "docs/a.html" becomes the base
  // followed by "/docs/a.html", and "/index.html" is joined too, so it keeps its file name.
  auto joined = web::url::parse(path, base);
  if (!joined) {
    return std::unexpected(fmt::format("cannot resolve page `{}` against `{}`: {}", path, base,
                                       web::url::to_string(joined.error())));
  }
  return std::string(joined->href());
}

namespace {

// The dispatcher over the registered modules, in registration order.
std::shared_ptr<bridge::Dispatcher> make_dispatcher(const HostBuilder& builder,
                                                    std::shared_ptr<bridge::Authority> authority) {
  // Copies the builder's list as it stands, so modules registered after this call would not be
  // dispatched to. run() therefore calls it after register_modules().
  auto modules = std::make_shared<bridge::ModuleList>();
  for (const auto& module : builder.modules()) modules->add(module);
  return std::make_shared<bridge::Dispatcher>(bridge::Dispatcher::Options{
      .invoke_key = builder.invoke_key(),
      .authority = std::move(authority),
      .modules = std::move(modules),
  });
}

// The authorization over the command table, with the frontend origin and the content schemes
// counted as local.
std::shared_ptr<bridge::Authority> table_authority(access::CommandTable table,
                                                   const AppManifest& manifest) {
  access::OriginPolicy origins{.addressing = access::native_scheme_addressing()};
  // An origin that does not parse leaves `frontend` at its default and start-up goes on.
  // compiled_context() is stricter and returns an error for it.
  if (auto frontend = web::url::parse(manifest.frontend_origin)) origins.frontend = *frontend;
  return std::make_shared<access::AccessControl>(std::move(table), std::move(origins));
}

}  // namespace

void run(ContextFactory context_factory, HostFactory host_factory, ModuleSetup more_modules) {
  HostBuilder builder;
  // Made first because the bridge script is rendered with it; make_dispatcher() later hands the
  // dispatcher the same key from the builder.
  builder.set_invoke_key(make_invoke_key());
  auto invoke_protocol = render_invoke_protocol(builder.invoke_key());
  if (!invoke_protocol) fatal(fmt::format("{}: {}", kHostBuildMessage, invoke_protocol.error()));
  builder.set_bridge_script(std::move(*invoke_protocol));
  // The update prompt is spawned once the windows exist, detached; the page never waits for it.
  builder.set_setup([&builder](AppHandle app) -> std::expected<void, std::string> {
    if (const auto& service = builder.update_service()) spawn_update_prompt(*service, *app.host);
    return {};
  });

  // Comes before the host, whose factory needs the manifest. Only the manifest is moved out next;
  // the other members of `context` are used further down.
  Context context = build_context_on_thread(std::move(context_factory));
  auto manifest = std::make_shared<const AppManifest>(std::move(context.manifest));

  auto host = host_factory(*manifest);
  if (!host) fatal(fmt::format("{}: {}", kHostBuildMessage, host.error()));
  platform::Host& host_ref = **host;
  // An opener in the context replaces the builder's own; without one the builder's stays. This,
  // the updater roots and the cookie jar must be set before register_modules(), which reads all
  // three.
  if (context.opener) builder.set_opener(std::move(context.opener));
  builder.set_updater_roots(std::move(context.updater_roots));
  builder.set_cookie_jar(load_cookie_jar_or_die(*manifest));
  register_modules(builder, *manifest, host_ref, std::move(more_modules));
  // Navigations to schemes the web view cannot load go to the desktop within the opener's scope.
  const auto opener_scope = context.command_table.module_scopes.find("opener");
  // Has to run before the command table is moved from below, since opener_scope is an iterator
  // into it. A table without an `opener` entry gives empty scope lists.
  auto navigation_opener = services::make_navigation_opener(
      builder.opener(), opener_scope != context.command_table.module_scopes.end()
                            ? opener_scope->second
                            : bridge::RawScopeLists{});

  // The table is moved only when the context brings no authority of its own.
  auto authority = context.authority ? std::move(context.authority)
                                     : table_authority(std::move(context.command_table), *manifest);
  auto pending = builder.webview_state().pending;
  auto dispatcher = make_dispatcher(builder, std::move(authority));

  // Lets the ready callback do its work once. A second pass would create the windows again and use
  // a navigation opener that has already been moved away.
  bool setup_done = false;
  const int code = host_ref.run([&] {
    if (setup_done) return;
    setup_done = true;
    // The bridge and both handlers are in place before on_ready() creates a window, since a page
    // may call the bridge, and its window may raise events, as soon as it exists.
    connect_bridge(host_ref, dispatcher, pending);
    host_ref.set_window_event_handler(window_event_handler(builder.webview_state(), host_ref));
    host_ref.set_external_url_handler(std::move(navigation_opener));
    on_ready(host_ref, manifest, builder, builder.take_setup());
  });
  // The last cookie save reaches the file before the process ends.
  if (builder.cookie_jar()) builder.cookie_jar()->wait_for_saves();
  // std::exit does not destroy this function's locals, so the host, builder and dispatcher are not
  // torn down. Waiting for the cookie saves therefore has to be the explicit step above.
  std::exit(code);
}

std::expected<Context, std::string> compiled_context() {
  // Only the manifest is given. The authority, opener and updater roots stay unset, which makes
  // run() use the command table, the builder's opener and the system's certificates.
  Context context{compiled_manifest()};
  auto frontend = web::url::parse(context.manifest.frontend_origin);
  if (!frontend) {
    return std::unexpected(fmt::format("invalid frontend origin `{}`: {}",
                                       context.manifest.frontend_origin,
                                       web::url::to_string(frontend.error())));
  }
  // The table depends on the frontend's host, which is why the origin has to parse first.
  auto table = access::compiled_command_table(frontend->host(), access::url_patterns());
  if (!table) return std::unexpected(std::move(table.error()));
  context.command_table = std::move(*table);
  return context;
}

// An error from compiled_context() surfaces through the manifest thread and ends the process with
// kContextFailureExitCode.
void run_compiled() {
  run(&compiled_context);
}

}  // namespace vellico::shell
