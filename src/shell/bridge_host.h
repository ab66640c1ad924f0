// Joins the bridge to the web views: the `ipc` and `bridge` schemes, the message channel, the
// callback scripts evaluated in the calling page, and the page scripts of every web view.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/pending_payloads.h"
#include "platform/host.h"
#include "shell/app_manifest.h"
#include "shell/host_builder.h"

namespace vellico::shell {

// The OS name the page scripts see. Every system but Windows and Android addresses a
// host-served scheme as "<scheme>://localhost/".
inline constexpr std::string_view kPageOsName = "linux";
// The scheme the core functions put in front of "<name>.localhost" on the systems that use that
// form; the main window is not created with the secure-scheme option.
inline constexpr std::string_view kPageProtocolScheme = "http";
// The path separator and path list delimiter the page sees: this system's own.
inline constexpr std::string_view kPagePathSeparator = "/";
inline constexpr std::string_view kPagePathDelimiter = ":";
// The statement that freezes the page's Object.prototype when the manifest asks for it.
inline constexpr std::string_view kFreezePrototype = "Object.freeze(Object.prototype)";

// What answers the `bridge` content scheme: no page of this application is served from it.
inline constexpr int kContentSchemeStatus = 404;

// Registers the `bridge` and `ipc` schemes and the message handler on `host`, all served by
// `dispatcher`. UI thread, before the first window. `host` must outlive every request.
void connect_bridge(platform::Host& host, std::shared_ptr<bridge::Dispatcher> dispatcher,
                    std::shared_ptr<bridge::PendingPayloads> pending);

// What a new web view's bootstrap scripts are made of besides the launch's own.
struct WebViewScripts {
  std::string_view window_label;
  std::string_view webview_label;
  // Scripts the web view already had; they run after the bootstrap scripts.
  std::vector<platform::UserScript> own;
};

// The scripts the web view runs at every document creation, bootstrap scripts first: internals
// creation, the invoke protocol of this launch, metadata, the core bundle, the page scripts of
// `builder`'s modules in registration order, the global page API when the manifest carries it,
// the web view's own. Fails
// when a template cannot be rendered; the web view must not be created then.
[[nodiscard]] std::expected<std::vector<platform::UserScript>, std::string> bootstrap_scripts(
    const HostBuilder& builder, const AppManifest& manifest, WebViewScripts webview);

// The invoke-protocol script of this launch; rendered once, at start-up.
[[nodiscard]] std::expected<std::string, std::string> render_invoke_protocol(
    std::string_view invoke_key);

}  // namespace vellico::shell
