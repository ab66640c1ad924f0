/*
 * Takes a request from its transport to its handler in two steps. admit() compares the invoke key,
 * asks the authority for a decision and applies the gate; dispatch() builds the Invocation and
 * routes it by name to a module or to the application's commands. An Admitted object carries the
 * head, caller, decision and responder from one step to the other, and only the Dispatcher can
 * create one from those parts.
 */
#include "bridge/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>

namespace vellico::bridge {

AppCommandHandler no_app_commands() {
  return [](Invocation&) { return false; };
}

void ModuleList::add(std::shared_ptr<Module> module) {
  std::lock_guard lock(mutex_);
  modules_.push_back(std::move(module));
}

ModuleList::Outcome ModuleList::offer(std::string_view name, Invocation& invocation) {
  std::shared_ptr<Module> found;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find_if(
        modules_, [name](const std::shared_ptr<Module>& module) { return module->name() == name; });
    if (it == modules_.end()) return Outcome::kNoModule;
    // The copied pointer keeps the module usable once the lock is gone; an add() made by the
    // handler may reallocate the vector and invalidate `it`.
    found = *it;
  }
  // The handler runs without the lock: it may resolve at once, register a module or dispatch.
  return found->handle(invocation) ? Outcome::kHandled : Outcome::kUnknownCommand;
}

bool invoke_keys_equal(std::string_view expected, std::string_view received) {
  // Every byte of the longer text is visited whatever the contents, so the time taken tells
  // nothing about how much of a guessed key was right.
  const std::size_t length = std::max(expected.size(), received.size());
  // Unequal lengths count as a difference from the start. The loop pads the shorter text with zero
  // bytes, so without this a key followed by zero bytes would compare equal to the key alone.
  unsigned difference = expected.size() == received.size() ? 0U : 1U;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
    const auto b = static_cast<unsigned char>(i < received.size() ? received[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

std::string invoke_key_mismatch_line(std::string_view received) {
  std::string shown = escape_for_log(received.substr(0, kShownKeyBytes));
  if (received.size() > kShownKeyBytes) shown += fmt::format("... ({} bytes)", received.size());
  return fmt::format("__BRIDGE_INVOKE_KEY__ expected <redacted> but received {}", shown);
}

Dispatcher::Dispatcher(Options options) : options_(std::move(options)) {
  if (!options_.modules) options_.modules = std::make_shared<ModuleList>();
  if (!options_.app_commands) options_.app_commands = no_app_commands();
  if (!options_.clock) options_.clock = &std::chrono::steady_clock::now;
  // The limiter takes its own copy of the clock, so the default must be filled in first. An empty
  // diagnostics sink needs no default here, because RateLimitedSink replaces it with
  // stderr_sink().
  key_mismatch_log_ = std::make_unique<RateLimitedSink>(options_.diagnostics, options_.clock);
}

std::optional<Dispatcher::Admitted> Dispatcher::admit(RequestHead head, Caller caller,
                                                      Responder responder) {
  // 1. Invoke key. A mismatch is dropped with its responder: nothing reaches the page.
  if (!invoke_keys_equal(options_.invoke_key, head.invoke_key)) {
    key_mismatch_log_->write(invoke_key_mismatch_line(head.invoke_key));
    return std::nullopt;
  }

  // 2. Origin and permission.
  AccessDecision decision = options_.authority->authorize(
      head.command, head.origin, caller.window_label, caller.webview_label);

  // 3. Split the name; 4. the gate.
  const CommandName name = split_command_name(head.command);
  const bool channel_fetch = head.command == kChannelFetchCommand;
  // The gate is skipped for a bare command from a local origin while there is no app ACL. A module
  // command needs `decision.allowed` even from a local origin, except the channel fetch, for which
  // authorize() still runs because its decision supplies the origin and scopes.
  const bool gate_skipped = decision.origin == OriginKind::kLocal &&
                            !options_.authority->has_app_acl() && !name.is_plugin;
  if (!gate_skipped && !decision.allowed && !channel_fetch) {
    responder.respond(error_message(fmt::format("Command {} not allowed by ACL", head.command)));
    return std::nullopt;
  }
  return Admitted(std::move(head), std::move(caller), std::move(decision), std::move(responder),
                  /*reads_body=*/!channel_fetch);
}

void Dispatcher::dispatch(Admitted admitted, Body body) {
  const CommandName name = split_command_name(admitted.head_.command);
  // The responder is passed on without being moved, and `head_.command` is left in place, because
  // the "not found" answers below still use both.
  Invocation invocation{
      .command = std::string(name.command),
      .body = std::move(body),
      .headers = std::move(admitted.head_.headers),
      .caller = std::move(admitted.caller_),
      .origin = admitted.decision_.origin,
      .page_origin = admitted.head_.origin,
      .scopes = std::move(admitted.decision_.scopes),
      .resolver = Resolver(admitted.responder_),
  };

  // 5. Module command.
  if (name.is_plugin) {
    switch (options_.modules->offer(name.module, invocation)) {
      case ModuleList::Outcome::kHandled:
        return;
      case ModuleList::Outcome::kNoModule:
        admitted.responder_.respond(error_message(fmt::format("plugin {} not found", name.module)));
        return;
      case ModuleList::Outcome::kUnknownCommand:
        admitted.responder_.respond(
            error_message(fmt::format("Command {} not found", name.command)));
        return;
    }
  }

  // 6. Bare name: the application's own commands.
  if (!options_.app_commands(invocation)) {
    admitted.responder_.respond(
        error_message(fmt::format("Command {} not found", admitted.head_.command)));
  }
}

void Dispatcher::dispatch(Request request, Caller caller, Responder responder) {
  auto admitted = admit(std::move(request.head), std::move(caller), std::move(responder));
  if (!admitted) return;
  // A body that came along with a channel fetch is replaced by null; that handler takes its id
  // from a header.
  if (!admitted->reads_body()) request.body = nlohmann::json(nullptr);
  dispatch(std::move(*admitted), std::move(request.body));
}

}  // namespace vellico::bridge
