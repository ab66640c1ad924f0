// The global page API: the scripts that define `__BRIDGE__` and its namespaces
// (bridge/scripts/api/*.js, embedded at build time). They hold no placeholders and run after
// the module scripts, so that the page finds the whole bridge in place.
#pragma once

#include <string_view>
#include <vector>

namespace vellico::bridge {

namespace scripts::api {
// `__BRIDGE__` with the core namespaces (app, core, dpi, event, image, menu, mocks, path, tray,
// webview, webviewWindow, window).
std::string_view core();
// Each adds one read-only namespace to `__BRIDGE__` when it exists.
std::string_view dialog();
std::string_view http();
std::string_view opener();
std::string_view updater();
}  // namespace scripts::api

// The global API scripts in the order the page runs them: the core API first, then the
// dialog, http, opener and updater namespaces.
[[nodiscard]] std::vector<std::string_view> global_api_scripts();

}  // namespace vellico::bridge
