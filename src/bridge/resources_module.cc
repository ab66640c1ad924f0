/*
 * Builds a module with one command, `close`, which reads `rid` from the arguments, closes it for
 * the calling web view and answers null, or rejects with the error.
 */
#include "bridge/resources_module.h"

#include "bridge/args.h"

namespace vellico::bridge {

std::shared_ptr<Module> make_resources_module(std::shared_ptr<Resources> resources) {
  CommandModule::Table commands;
  commands.emplace("close", [resources](Invocation invocation) {
    auto rid = Args(invocation).required<ResourceId>("rid");
    if (!rid) return invocation.resolver.reject(rid.error());
    // The labels come from the caller, not from the page's arguments.
    auto closed =
        resources->close(invocation.caller.window_label, invocation.caller.webview_label, *rid);
    if (!closed) return invocation.resolver.reject(closed.error());
    invocation.resolver.resolve(nullptr);
  });
  return std::make_shared<CommandModule>("resources", std::move(commands));
}

}  // namespace vellico::bridge
