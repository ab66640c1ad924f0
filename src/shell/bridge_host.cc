/*
 * Connects page requests and messages to the dispatcher and puts together the scripts a new web
 * view starts with. connect_bridge installs the host's handlers; each later request or message is
 * paired with a caller built from its web view's label, whose script queue carries scripts back to
 * that page. The handlers share ownership of the queues, the dispatcher and the pending payloads,
 * so these live as long as the host keeps the handlers. bootstrap_scripts takes the
 * invoke-protocol script from the builder, so it must have been stored there before.
 */
#include "shell/bridge_host.h"

#include <optional>
#include <utility>

#include "bridge/global_api.h"
#include "bridge/ipc_protocol.h"
#include "bridge/message_channel.h"
#include "bridge/page_scripts.h"
#include "shell/script_queue.h"
#include "web/url/url.h"

namespace vellico::shell {
namespace {

// Each window holds one web view under the window's own label.
bridge::Caller caller_of(ScriptQueues& queues, const std::string& webview_label) {
  return {.window_label = webview_label,
          .webview_label = webview_label,
          .page = queues.of(webview_label)};
}

// Presents a platform request through the bridge's interface. It holds only a reference, so the
// platform request must outlive it.
class SchemeIpcRequest final : public bridge::IpcRequest {
 public:
  explicit SchemeIpcRequest(platform::SchemeRequest& request)
      : request_(request), headers_(request.headers()) {}

  std::string_view method() const override { return request_.method(); }
  std::string_view path() const override { return request_.path(); }
  const bridge::Headers& headers() const override { return headers_; }
  std::expected<bridge::Bytes, std::string> read_body() override { return request_.read_body(); }

 private:
  platform::SchemeRequest& request_;
  // Held as a member because headers() hands out a reference, which stays valid as long as this
  // object.
  bridge::Headers headers_;
};

platform::SchemeResponse scheme_response(bridge::HttpResponse response) {
  platform::SchemeResponse out{.status = response.status, .headers = std::move(response.headers)};
  // The generic visitor moves whichever alternative the body holds, so every alternative must be
  // assignable to the platform's body type.
  std::visit([&](auto&& body) { out.body = std::move(body); }, std::move(response.body));
  return out;
}

}  // namespace

void connect_bridge(platform::Host& host, std::shared_ptr<bridge::Dispatcher> dispatcher,
                    std::shared_ptr<bridge::PendingPayloads> pending) {
  host.register_scheme("bridge", [](std::unique_ptr<platform::SchemeRequest> request) {
    request->finish({.status = kContentSchemeStatus,
                     .headers = {{"Content-Type", "text/plain"}},
                     .body = std::string("not found")});
  });

  // One set of queues serves both handlers, so scripts for a label share one queue and keep their
  // order whichever way the call came in.
  auto queues = std::make_shared<ScriptQueues>(host);
  host.register_scheme(
      "ipc", [queues, dispatcher](std::unique_ptr<platform::SchemeRequest> request) {
        // The request lives until it is answered, or until the dispatcher drops its responder.
        std::shared_ptr<platform::SchemeRequest> shared = std::move(request);
        // `ipc` and `caller` are locals that end with this handler; an answer given later may rely
        // only on `shared`, which the responder keeps alive.
        SchemeIpcRequest ipc(*shared);
        std::optional<bridge::Caller> caller;
        // A request without a web view label is still passed on, with a null caller.
        if (const auto& label = shared->webview_label()) caller = caller_of(*queues, *label);
        bridge::handle_ipc_request(*dispatcher, ipc, caller ? &*caller : nullptr,
                                   [shared](bridge::HttpResponse response) {
                                     shared->finish(scheme_response(std::move(response)));
                                   });
      });

  host.set_message_handler([queues, dispatcher, pending](platform::PageMessage message) {
    // The URL comes from the web view layer, read when the document posted the message.
    auto origin = web::url::parse(message.document_url);
    // A message whose document URL does not parse is dropped here without an answer, since the
    // dispatcher needs an origin.
    if (!origin) return;
    bridge::handle_message(*dispatcher, pending, message.text, *origin,
                           caller_of(*queues, message.webview_label));
  });
}

std::expected<std::string, std::string> render_invoke_protocol(std::string_view invoke_key) {
  return bridge::render_invoke_protocol({.os_name = kPageOsName,
                                         .fetch_channel_command = bridge::kChannelFetchCommand,
                                         .invoke_key = invoke_key});
}

std::expected<std::vector<platform::UserScript>, std::string> bootstrap_scripts(
    const HostBuilder& builder, const AppManifest& manifest, WebViewScripts webview) {
  std::vector<std::string_view> module_scripts;
  for (const auto& module : builder.modules()) {
    if (auto script = module->page_script()) module_scripts.push_back(*script);
  }
  // A manifest without the global page API carries none of its scripts.
  const std::vector<std::string_view> global_api =
      manifest.global_page_api ? bridge::global_api_scripts() : std::vector<std::string_view>();
  // `webview` was taken by value, so the sources can be moved out; `own` must stay alive until the
  // list is assembled.
  std::vector<std::string> own;
  own.reserve(webview.own.size());
  for (auto& script : webview.own) own.push_back(std::move(script.source));

  auto list = bridge::assemble_page_scripts(
      {.invoke_protocol = builder.bridge_script(),
       .module_scripts = module_scripts,
       .global_api = global_api,
       .own_scripts = own},
      {.os_name = kPageOsName,
       .protocol_scheme = kPageProtocolScheme,
       .pattern = manifest.security.pattern,
       .freeze_prototype = manifest.security.freeze_prototype ? kFreezePrototype : "",
       .window_label = webview.window_label,
       .webview_label = webview.webview_label,
       .path_separator = kPagePathSeparator,
       .path_delimiter = kPagePathDelimiter});
  // One failed template fails the whole call, so the caller never gets a partial list.
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<platform::UserScript> scripts;
  scripts.reserve(list->size());
  for (auto& source : *list) scripts.push_back({std::move(source)});
  return scripts;
}

}  // namespace vellico::shell
