// The shell for end-to-end tests: the same start-up as `vellico`, with the frontend origin
// given on the command line so a test can point it at a server it started on 127.0.0.1.
// Built only with the tests; never installed.
//
// With the option `table` it runs with the compiled command table, as the shipped shell does.
// Otherwise it adds a test module `e2e` and, in place of the command table, an
// authority that allows every command but `plugin:e2e|forbidden` to pages of the frontend
// origin and refuses every other origin; each of its authorizations writes "authorize
// <command> <origin URL>" to standard error, so a test can see which document a request was
// taken to come from.
//
// The test module's command `prompt` shows the update prompt's kind of dialog (no owner, the
// custom captions `accept` and `decline`) through the blocking show on a blocking-pool thread,
// and answers whether it was accepted and the answer: {"accepted": true, "answer": "Update now"}.
//
// The update check goes to a closed port of the loopback address unless the option
// `updater-endpoint=<url>` names a test server; `updater-roots=<PEM file>` makes the updater's
// TLS trust that test authority in place of the system's store, and `updater-pubkey=<base64>`
// replaces the update-signing key.
//
// URLs and files are never handed to the desktop unless the option `system-opener` is given:
// a stand-in opener writes "opener open_url <url>", "opener open_path <path>" (each followed by
// " with <program>" when one is named) and "opener reveal <folder>: <item> <item>..." to
// standard error and succeeds.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/command_table.h"
#include "bridge/access.h"
#include "bridge/args.h"
#include "bridge/channel.h"
#include "bridge/events.h"
#include "bridge/module.h"
#include "platform/opener.h"
#include "runtime/runtime.h"
#include "services/dialog/dialog_options.h"
#include "services/dialog/message_dialog.h"
#include "shell/startup.h"
#include "web/url/url.h"

namespace {

using vellico::bridge::AccessDecision;
using vellico::bridge::Invocation;
using vellico::bridge::OriginKind;

class FrontendOnly final : public vellico::bridge::Authority {
 public:
  explicit FrontendOnly(vellico::web::url::Origin frontend) : frontend_(std::move(frontend)) {}

  AccessDecision authorize(std::string_view command, const vellico::web::url::Url& origin,
                           std::string_view, std::string_view) override {
    fmt::print(stderr, "authorize {} {}\n", command, origin.href());
    std::fflush(stderr);
    const bool allowed = origin.origin() == frontend_ && command != "plugin:e2e|forbidden";
    return {.origin = OriginKind::kRemote, .allowed = allowed};
  }
  bool has_app_acl() const override { return false; }

 private:
  vellico::web::url::Origin frontend_;
};

class RecordingOpener final : public vellico::platform::Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> program) override {
    note("open_url", url, program);
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             std::optional<std::string_view> program) override {
    note("open_path", path.string(), program);
    return {};
  }
  std::expected<void, std::string> reveal(
      const std::vector<vellico::platform::RevealGroup>& groups) override {
    for (const auto& group : groups) {
      std::string items;
      for (const auto& item : group.items) items += " " + item.string();
      fmt::print(stderr, "opener reveal {}:{}\n", group.folder.string(), items);
    }
    std::fflush(stderr);
    return {};
  }

 private:
  static void note(std::string_view what, std::string_view target,
                   std::optional<std::string_view> program) {
    fmt::print(stderr, "opener {} {}{}{}\n", what, target, program ? " with " : "",
               program.value_or(""));
    std::fflush(stderr);
  }
};

// echo: the payload back (JSON or bytes). transport: which transport carried the request (only
// the custom protocol hands the module the request's own headers). sized: an object of about
// `bytes` bytes of JSON. fail: a command error. stream: on the channel `channel`, one JSON
// string message of exactly each size in `sizes` (bytes of JSON text), then the end marker.
// later: after `ms` milliseconds, the message "late message" on the channel `channel` if given,
// the event `event` with the payload "late event" if given, then the answer "late answer".
std::shared_ptr<vellico::bridge::Module> e2e_module(
    std::shared_ptr<vellico::bridge::PendingPayloads> pending,
    std::shared_ptr<vellico::bridge::Events> events, vellico::platform::Host& host) {
  vellico::bridge::CommandModule::Table commands;
  commands.emplace("prompt", [&host](Invocation invocation) {
    const vellico::bridge::Args args(invocation);
    auto accept = args.required<std::string>("accept");
    if (!accept) return invocation.resolver.reject(accept.error());
    auto decline = args.required<std::string>("decline");
    if (!decline) return invocation.resolver.reject(decline.error());
    vellico::platform::MessageButtons buttons{
        .set = vellico::platform::MessageButtonSet::OkCancelCustom,
        .captions = {std::move(*accept), std::move(*decline)}};
    vellico::runtime::Runtime::shared().blocking().spawn(
        [&host, buttons = std::move(buttons), resolver = std::move(invocation.resolver)] {
          const auto result = vellico::services::show_message_blocking(
              host, {.title = "Update prompt", .message = "Install the update now?",
                     .buttons = buttons});
          resolver.resolve(
              nlohmann::json{{"accepted", vellico::services::message_accepted(buttons, result)},
                             {"answer", vellico::services::dialog::result_text(result)}});
        });
  });
  commands.emplace("echo", [](Invocation invocation) {
    if (auto* bytes = std::get_if<vellico::bridge::Bytes>(&invocation.body)) {
      return invocation.resolver.resolve_bytes(std::move(*bytes));
    }
    invocation.resolver.resolve(std::get<nlohmann::json>(invocation.body));
  });
  commands.emplace("transport", [](Invocation invocation) {
    const bool custom = invocation.headers.find("Bridge-Invoke-Key").has_value();
    invocation.resolver.resolve(custom ? "custom-protocol" : "message-channel");
  });
  commands.emplace("sized", [](Invocation invocation) {
    const auto& body = std::get<nlohmann::json>(invocation.body);
    const auto size = body.value("bytes", std::size_t{0});
    invocation.resolver.resolve(nlohmann::json{{"data", std::string(size, 'x')}});
  });
  commands.emplace("fail",
                   [](Invocation invocation) { invocation.resolver.reject("e2e failure"); });
  commands.emplace("note", [](Invocation invocation) { invocation.resolver.resolve("noted"); });
  commands.emplace("stream", [pending](Invocation invocation) {
    auto channel = vellico::bridge::Channel::from_argument(invocation, "channel", pending);
    if (!channel) return invocation.resolver.reject(channel.error());
    auto sizes = vellico::bridge::Args(invocation).required<std::vector<std::size_t>>("sizes");
    if (!sizes) return invocation.resolver.reject(sizes.error());
    for (std::size_t size : *sizes) {
      const std::string text = "\"" + std::string(std::max<std::size_t>(size, 2) - 2, 'x') + "\"";
      if (auto sent = channel->send_json(text); !sent) {
        return invocation.resolver.reject(sent.error());
      }
    }
    invocation.resolver.resolve(sizes->size());
  });
  commands.emplace("later", [pending, events](Invocation invocation) {
    const vellico::bridge::Args args(invocation);
    auto ms = args.required<std::uint32_t>("ms");
    if (!ms) return invocation.resolver.reject(ms.error());
    auto event = args.optional<std::string>("event");
    if (!event) return invocation.resolver.reject(event.error());
    std::optional<vellico::bridge::Channel> channel;
    if (args.optional<nlohmann::json>("channel").value_or(std::nullopt)) {
      auto named = vellico::bridge::Channel::from_argument(invocation, "channel", pending);
      if (!named) return invocation.resolver.reject(named.error());
      channel = std::move(*named);
    }
    std::thread([ms = *ms, event = *event, channel = std::move(channel), events,
                 resolver = std::move(invocation.resolver)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (channel) (void)channel->send("late message");
      if (event) (void)events->emit(*event, "late event");
      resolver.resolve("late answer");
    }).detach();
  });
  return std::make_shared<vellico::bridge::CommandModule>("e2e", std::move(commands));
}

// The value of `option` when it is "<name>=<value>".
std::optional<std::string> option_value(std::string_view option, std::string_view name) {
  if (option.size() <= name.size() || !option.starts_with(name) || option[name.size()] != '=') {
    return std::nullopt;
  }
  return std::string(option.substr(name.size() + 1));
}

std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  bool with_table = false;
  bool system_opener = false;
  std::string update_endpoint = "https://127.0.0.1:9/latest.json";
  std::optional<std::string> updater_roots;
  std::optional<std::string> updater_pubkey;
  bool usage = argc < 2;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "table") {
      with_table = true;
    } else if (option == "system-opener") {
      system_opener = true;
    } else if (auto endpoint = option_value(option, "updater-endpoint")) {
      update_endpoint = *endpoint;
    } else if (auto roots_file = option_value(option, "updater-roots")) {
      updater_roots = read_text_file(*roots_file);
      usage = usage || !updater_roots;
    } else if (auto pubkey = option_value(option, "updater-pubkey")) {
      updater_pubkey = *pubkey;
    } else {
      usage = true;
    }
  }
  if (usage) {
    fmt::print(stderr,
               "usage: {} <frontend origin, e.g. http://127.0.0.1:8080/> [table] "
               "[system-opener] [updater-endpoint=<url>] [updater-roots=<PEM file>] "
               "[updater-pubkey=<base64>]\n",
               argv[0]);
    return 2;
  }
  std::string origin = argv[1];
  auto frontend = vellico::web::url::parse(origin);
  if (!frontend) {
    fmt::print(stderr, "not a URL: {}\n", origin);
    return 2;
  }
  vellico::shell::ModuleSetup test_modules;
  if (!with_table) {
    test_modules = [](vellico::shell::HostBuilder& builder, vellico::platform::Host& host) {
      vellico::shell::register_module_or_die(
          builder,
          e2e_module(builder.webview_state().pending, builder.webview_state().events, host));
    };
  }
  vellico::shell::run(
      [origin, frontend = *frontend, with_table, system_opener, update_endpoint, updater_roots,
       updater_pubkey]() -> std::expected<vellico::shell::Context, std::string> {
        vellico::shell::Context context{vellico::shell::compiled_manifest()};
        if (!system_opener) context.opener = std::make_shared<RecordingOpener>();
        context.manifest.frontend_origin = origin;
        // Nothing in a test run may reach beyond this machine: the update endpoint points at a
        // closed port of the loopback address, or at the test's own server.
        context.manifest.module_config["updater"]["endpoints"] = {update_endpoint};
        if (updater_pubkey) context.manifest.module_config["updater"]["pubkey"] = *updater_pubkey;
        context.updater_roots = updater_roots;
        if (with_table) {
          auto table = vellico::access::compiled_command_table(frontend.host(),
                                                               vellico::access::url_patterns());
          if (!table) return std::unexpected(std::move(table.error()));
          context.command_table = std::move(*table);
        } else {
          context.authority = std::make_shared<FrontendOnly>(frontend.origin());
        }
        return context;
      },
      vellico::shell::platform_host_factory(), std::move(test_modules));
}
