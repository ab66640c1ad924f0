/*
 * Answers the page's queries about web views: which ones there are, and where one lies and how
 * large it is. A query about one web view reads its label at once, then posts the rest to the
 * host's UI thread, where the windows are searched and the answer is sent. Handlers and posted
 * tasks refer to `host` without owning it.
 */
#include "services/webview/webview_module.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/args.h"
#include "services/window/answers.h"

namespace vellico::services {
namespace {

using nlohmann::ordered_json;
using platform::Host;

// The web view labelled `label`, in whichever window shows it; nullptr when none does.
platform::WebView* find_webview(Host& host, std::string_view label) {
  // The label sought is the web view's own, which need not be its window's, so the windows are
  // searched one by one.
  for (const auto& window_label : host.window_labels()) {
    platform::Window* window = host.window(window_label);
    if (window != nullptr && window->webview().label() == label) return &window->webview();
  }
  return nullptr;
}

// A query about one web view: reads `label` (missing or empty: the calling web view), then
// answers `query` of it on the UI thread.
bridge::CommandHandler on_webview(Host& host,
                                  std::function<ordered_json(const platform::WebView&)> query) {
  return [&host, query = std::move(query)](bridge::Invocation inv) {
    auto target = addressed_label(inv, inv.caller.webview_label);
    if (!target) return inv.resolver.reject(target.error());
    // `query` is copied because the handler can be called again; the resolver serves this one call
    // and is moved. The search waits for the UI thread, so a web view that has gone by then is
    // rejected and no old pointer is used.
    host.post([&host, query, target = std::move(*target), resolver = std::move(inv.resolver)] {
      const platform::WebView* webview = find_webview(host, target);
      if (webview == nullptr) return resolver.reject("webview not found");
      resolve_ordered(resolver, query(*webview));
    });
  };
}

}  // namespace

std::shared_ptr<bridge::Module> make_webview_module(Host& host) {
  bridge::CommandModule::Table commands;
  commands.emplace("get_all_webviews", [&host](bridge::Invocation inv) {
    host.post([&host, resolver = std::move(inv.resolver)] {
      // Starting from array() makes the answer `[]`, not null, when there are no windows.
      ordered_json entries = ordered_json::array();
      for (const auto& window_label : host.window_labels()) {
        if (platform::Window* window = host.window(window_label); window != nullptr) {
          entries.push_back({{"windowLabel", window_label}, {"label", window->webview().label()}});
        }
      }
      resolve_ordered(resolver, entries);
    });
  });
  commands.emplace("webview_position", on_webview(host, [](const platform::WebView& webview) {
                     return position_json(webview.bounds().position);
                   }));
  commands.emplace("webview_size", on_webview(host, [](const platform::WebView& webview) {
                     return size_json(webview.bounds().size);
                   }));
  return std::make_shared<bridge::CommandModule>("webview", std::move(commands));
}

}  // namespace vellico::services
