// Host-served URL schemes on a WebKit web context.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/bridge_transport.h"

namespace vellico::platform::gtk {

// The label of the web view `view`, or nothing when none of the host's web views is it.
using WebViewLabelLookup = std::function<std::optional<std::string>(WebKitWebView* view)>;

// Registers `scheme` on `context` as a secure, CORS-enabled scheme served by `handler`. The
// registration lives as long as the context.
void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler,
                     WebViewLabelLookup lookup);

}  // namespace vellico::platform::gtk
