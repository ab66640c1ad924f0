// A dispatcher for the bridge harnesses: commands of even length allowed and the others
// refused (so both paths run), pages of https://app.test local, a module that echoes its
// payload, and the channel module; the key is "k" so the fuzzer can get past the key compare.
#pragma once

#include <memory>
#include <string>

#include "bridge/channel_module.h"
#include "bridge/dispatcher.h"

namespace vellico::bridge::fuzz {

class AllowAll final : public Authority {
 public:
  AccessDecision authorize(std::string_view command, const web::url::Url& origin, std::string_view,
                           std::string_view) override {
    return {.origin = origin.hostname() == "app.test" ? OriginKind::kLocal : OriginKind::kRemote,
            .allowed = command.size() % 2 == 0};
  }
  bool has_app_acl() const override { return false; }
};

class NullPage final : public PageSink {
 public:
  void evaluate_script(std::string) override { ++scripts; }
  int scripts = 0;
};

struct Harness {
  std::shared_ptr<PendingPayloads> pending = std::make_shared<PendingPayloads>();
  std::shared_ptr<NullPage> page = std::make_shared<NullPage>();
  std::unique_ptr<Dispatcher> dispatcher;

  Harness() {
    auto modules = std::make_shared<ModuleList>();
    CommandModule::Table commands;
    commands.emplace("echo", [](Invocation inv) {
      if (auto* bytes = std::get_if<Bytes>(&inv.body)) return inv.resolver.resolve_bytes(*bytes);
      inv.resolver.resolve(std::get<nlohmann::json>(inv.body));
    });
    modules->add(std::make_shared<CommandModule>("test", std::move(commands)));
    modules->add(make_channel_module(pending));
    dispatcher = std::make_unique<Dispatcher>(Dispatcher::Options{
        .invoke_key = "k",
        .authority = std::make_shared<AllowAll>(),
        .modules = modules,
        .diagnostics = [](std::string_view) {},
    });
  }

  [[nodiscard]] Caller caller() const {
    return Caller{.window_label = "main", .webview_label = "main", .page = page};
  }
};

}  // namespace vellico::bridge::fuzz
