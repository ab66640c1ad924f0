// The `window` module: window control and queries for the page-drawn title bar. Its page script
// turns a press on a drag region into a system move or, on a double click, a maximize toggle.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge/module.h"
#include "platform/host.h"

namespace vellico::services {

// The module's page-script template (window_module.js, embedded at build time).
std::string_view window_page_script();

// The module's description. Every command runs its window work on `host`'s UI thread and
// answers from there; `host` outlives the module.
[[nodiscard]] std::shared_ptr<bridge::Module> make_window_module(platform::Host& host);

// The first monitor whose area holds the physical point (x, y); a point on the right or bottom
// edge belongs to the neighbour there.
[[nodiscard]] std::optional<platform::Monitor> monitor_at(
    const std::vector<platform::Monitor>& monitors, double x, double y);

// What the page-script's double click does to a window in `state`.
enum class MaximizeStep { kNothing, kRestore, kMaximize };
[[nodiscard]] MaximizeStep internal_maximize_step(const platform::WindowState& state);

}  // namespace vellico::services
