/*
 * Turns four page commands into calls on one shared Events object, which the captured pointers
 * keep alive. Each handler parses its arguments in turn and rejects with the first error, so
 * Events is not called until they have all parsed. `listen` resolves with the new listener's id,
 * the value `unlisten` takes as `eventId`; the other three resolve with null.
 */
#include "bridge/event_module.h"

#include "bridge/args.h"
#include "bridge/page_scripts.h"

namespace vellico::bridge {
namespace {

// The optional `payload` argument; null when absent.
std::expected<nlohmann::json, std::string> payload_of(const Args& args) {
  // The result has two layers: the outer one holds a conversion error, the inner one is empty when
  // the argument is absent.
  auto payload = args.optional<nlohmann::json>("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  return payload->value_or(nullptr);
}

// Drops the listener count on success, so the page learns that the emit went through but not how
// many listeners it reached.
void answer(const Resolver& resolver, const std::expected<std::size_t, std::string>& done) {
  if (!done) return resolver.reject(done.error());
  resolver.resolve(nullptr);
}

}  // namespace

std::shared_ptr<Module> make_event_module(std::shared_ptr<Events> events) {
  CommandModule::Table commands;
  commands.emplace("listen", [events](Invocation invocation) {
    const Args args(invocation);
    auto event = args.required_with("event", parse_event_name);
    if (!event) return invocation.resolver.reject(event.error());
    auto target = args.required_with("target", parse_event_target);
    if (!target) return invocation.resolver.reject(target.error());
    auto handler = args.required<std::uint32_t>("handler");
    if (!handler) return invocation.resolver.reject(handler.error());
    // The record is filed under the caller's web view and document whatever `target` names; the
    // target only decides which emits match.
    invocation.resolver.resolve(events->listen(invocation.caller, *event, *target, *handler));
  });
  commands.emplace("unlisten", [events](Invocation invocation) {
    const Args args(invocation);
    auto event = args.required_with("event", parse_event_name);
    if (!event) return invocation.resolver.reject(event.error());
    auto id = args.required<EventId>("eventId");
    if (!id) return invocation.resolver.reject(id.error());
    // An unknown id is no error: nothing is erased and the page still gets null.
    events->unlisten(*event, *id);
    invocation.resolver.resolve(nullptr);
  });
  commands.emplace("emit", [events](Invocation invocation) {
    const Args args(invocation);
    auto event = args.required_with("event", parse_event_name);
    if (!event) return invocation.resolver.reject(event.error());
    auto payload = payload_of(args);
    if (!payload) return invocation.resolver.reject(payload.error());
    answer(invocation.resolver, events->emit(*event, *payload));
  });
  commands.emplace("emit_to", [events](Invocation invocation) {
    const Args args(invocation);
    auto target = args.required_with("target", parse_event_target);
    if (!target) return invocation.resolver.reject(target.error());
    auto event = args.required_with("event", parse_event_name);
    if (!event) return invocation.resolver.reject(event.error());
    auto payload = payload_of(args);
    if (!payload) return invocation.resolver.reject(payload.error());
    answer(invocation.resolver, events->emit_to(*target, *event, *payload));
  });
  return std::make_shared<CommandModule>(std::string(kEventModuleName), std::move(commands),
                                         std::string(scripts::event_module()));
}

}  // namespace vellico::bridge
