#include "shell/startup.h"

#include <fmt/core.h>

#include <cstdlib>

#include "platform/host.h"
#include "platform/system.h"

namespace vellico::shell {
namespace {

// Ends the process at once, without unwinding and without a dialog.
[[noreturn]] void fatal(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  std::fflush(stderr);
  std::abort();
}

platform::WindowOptions window_options(const WindowRecord& record) {
  platform::WindowOptions options;
  options.label = record.label;
  options.title = record.title;
  options.width = record.width;
  options.height = record.height;
  options.x = record.x;
  options.y = record.y;
  options.min_width = record.min_width;
  options.min_height = record.min_height;
  options.max_width = record.max_width;
  options.max_height = record.max_height;
  options.center = record.center;
  options.decorations = record.decorations;
  options.resizable = record.resizable;
  options.maximized = record.maximized;
  options.fullscreen = record.fullscreen;
  options.visible = record.visible;
  options.focus = record.focus;
  options.always_on_top = record.always_on_top;
  options.skip_taskbar = record.skip_taskbar;
  return options;
}

std::expected<std::string, std::string> page_address(const AppManifest& manifest,
                                                     const PageRef& page) {
  if (const auto* external = std::get_if<ExternalUrl>(&page)) return external->url;
  const auto& path = std::get<AppPath>(page).path;
  if (path == "index.html") return manifest.frontend_origin;
  return std::unexpected(fmt::format("cannot resolve page path `{}`", path));
}

}  // namespace

void run(AppManifest manifest) {
  auto host = platform::make_host({
      .app_identifier = manifest.app_identifier,
      .website_data = {.data = platform::local_data_dir(manifest.app_identifier),
                       .cache = platform::cache_dir(manifest.app_identifier)},
  });
  if (!host) fatal(fmt::format("failed to start Vellico desktop{}", host.error()));

  const int code = (*host)->run([&] {
    for (const auto& record : manifest.windows) {
      if (!record.create) continue;
      auto url = page_address(manifest, record.url);
      if (!url) fatal(fmt::format("Failed to setup app: {}", url.error()));
      platform::WebViewOptions webview{
          .label = record.label,
          .url = *url,
          .user_scripts = {},
          .user_agent = record.user_agent,
          .devtools = record.devtools.value_or(false),
          .drag_drop_enabled = record.drag_drop_enabled,
          .incognito = record.incognito,
      };
      if (auto made = (*host)->create_window(window_options(record), webview); !made) {
        fatal(fmt::format("Failed to setup app: {}", made.error()));
      }
    }
  });
  std::exit(code);
}

}  // namespace vellico::shell
