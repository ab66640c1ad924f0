// Joins the bridge to the web views: the `ipc` and `bridge` schemes, the message channel, the
// callback scripts evaluated in the calling page, and the page scripts of every web view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/pending_payloads.h"
#include "platform/host.h"

namespace vellico::shell {

// The OS name the page scripts see. Every system but Windows and Android addresses a
// host-served scheme as "<scheme>://localhost/".
inline constexpr std::string_view kPageOsName = "linux";
// The scheme the core functions put in front of "<name>.localhost" on the systems that use that
// form; the main window is not created with the secure-scheme option.
inline constexpr std::string_view kPageProtocolScheme = "http";

// What answers the `bridge` content scheme: no page of this application is served from it.
inline constexpr int kContentSchemeStatus = 404;

// Registers the `bridge` and `ipc` schemes and the message handler on `host`, all served by
// `dispatcher`. UI thread, before the first window. `host` must outlive every request.
void connect_bridge(platform::Host& host, std::shared_ptr<bridge::Dispatcher> dispatcher,
                    std::shared_ptr<bridge::PendingPayloads> pending);

// The bootstrap scripts in the order the web view runs them: internals creation, the invoke
// protocol (`invoke_protocol`, rendered once per launch), the core bundle, the global API.
[[nodiscard]] std::vector<platform::UserScript> bootstrap_scripts(
    const std::string& invoke_protocol);

// The invoke-protocol script of this launch.
[[nodiscard]] std::string render_invoke_protocol(std::string_view invoke_key);

}  // namespace vellico::shell
