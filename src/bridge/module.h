// The module interface: a name, a table from command name to handler, an optional page-script
// template; and the invocation a handler receives. Each module describes itself once, in its
// own source; start-up only lists the modules in their order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access.h"
#include "bridge/responder.h"
#include "bridge/types.h"

namespace vellico::bridge {

// One command call as a handler receives it.
struct Invocation {
  // The command part of the name ("fetch" of "plugin:http|fetch"); the whole name for an
  // application command.
  std::string command;
  Body body;
  Headers headers;
  Caller caller;
  OriginKind origin = OriginKind::kRemote;
  // The origin the request came from (the calling page's), when the transport named one.
  std::optional<web::url::Url> page_origin;
  // The scopes of the matched grants and of the module; null for a request that no grant
  // matched (the channel fetch command, a local application command).
  std::shared_ptr<const ScopeSource> scopes;
  Resolver resolver;
};

// Handles one command. It answers through `invocation.resolver`, now or later from any thread;
// it must not block (slow work goes to the runtime's pools).
using CommandHandler = std::function<void(Invocation invocation)>;

class Module {
 public:
  virtual ~Module() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // The template of the module's initialization script for every page, if it has one. It is
  // rendered once per web view (see bridge/page_scripts.h for its placeholders).
  [[nodiscard]] virtual std::optional<std::string_view> page_script() const { return std::nullopt; }
  // The commands the module answers, for checking the command table against them. A module
  // that answers commands it cannot list returns none.
  [[nodiscard]] virtual std::vector<std::string_view> command_names() const { return {}; }
  // Takes `invocation` and returns true when the module knows its command; returns false and
  // leaves `invocation` untouched otherwise.
  virtual bool handle(Invocation& invocation) = 0;
};

// A module made of a command table: the description a module's source exports.
class CommandModule : public Module {
 public:
  using Table = std::map<std::string, CommandHandler, std::less<>>;

  CommandModule(std::string name, Table commands, std::optional<std::string> page_script = {})
      : name_(std::move(name)),
        commands_(std::move(commands)),
        page_script_(std::move(page_script)) {}

  [[nodiscard]] std::string_view name() const override { return name_; }
  [[nodiscard]] std::optional<std::string_view> page_script() const override {
    if (page_script_) return *page_script_;
    return std::nullopt;
  }
  [[nodiscard]] std::vector<std::string_view> command_names() const override {
    std::vector<std::string_view> names;
    names.reserve(commands_.size());
    for (const auto& entry : commands_) names.push_back(entry.first);
    return names;
  }
  bool handle(Invocation& invocation) override {
    auto it = commands_.find(invocation.command);
    if (it == commands_.end()) return false;
    it->second(std::move(invocation));
    return true;
  }

 private:
  std::string name_;
  Table commands_;
  std::optional<std::string> page_script_;
};

// The handler of the application's own (bare-named) commands; same contract as
// Module::handle.
using AppCommandHandler = std::function<bool(Invocation& invocation)>;

// This application defines no commands of its own: every request is left unhandled.
[[nodiscard]] AppCommandHandler no_app_commands();

}  // namespace vellico::bridge
