/*
 * Answers the page's `fetch` command with a payload parked earlier. The id comes from a request
 * header, the payload from the pending store, and the reply goes out as JSON text or raw bytes,
 * whichever was parked.
 */
#include "bridge/channel_module.h"

#include "bridge/ipc_protocol.h"

namespace vellico::bridge {

std::shared_ptr<Module> make_channel_module(std::shared_ptr<PendingPayloads> pending) {
  CommandModule::Table commands;
  commands.emplace("fetch", [pending](Invocation invocation) {
    auto header = invocation.headers.find(kChannelIdHeader);
    std::optional<std::uint32_t> data_id;
    // `data_id` stays empty when the header is absent, is refused as text or is not a number, so
    // one rejection covers these cases.
    if (header && is_visible_header_value(*header)) data_id = parse_u32(*header);
    if (!data_id) return invocation.resolver.reject("missing channel id header");

    auto payload =
        pending->take(invocation.caller.webview_label, *data_id, invocation.caller.document_id);
    if (!payload) return invocation.resolver.reject("data not found");
    if (auto* json = std::get_if<JsonAnswer>(&*payload)) {
      return invocation.resolver.resolve_json_text(std::move(json->json));
    }
    invocation.resolver.resolve_bytes(std::move(std::get<BytesAnswer>(*payload).bytes));
  });
  return std::make_shared<CommandModule>(std::string(kChannelModuleName), std::move(commands));
}

}  // namespace vellico::bridge
