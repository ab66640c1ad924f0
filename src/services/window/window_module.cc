/*
 * Turns the page's window and monitor commands into calls on the host, made on its UI thread.
 * on_window finds the window a command addresses and runs an action on it; on_host runs a query on
 * the system as a whole; two commands that fit neither post their own task. Arguments are read
 * before posting, so a bad one is rejected at once, while the window is looked up inside the
 * posted task. Actions with nothing to report answer null.
 */
#include "services/window/window_module.h"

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
using platform::Window;

constexpr std::string_view kWindowNotFound = "window not found";

// No monitor becomes JSON null, so the page receives it as a normal answer and not as a rejection.
// The members reach the page in the order they are set here.
ordered_json monitor_json(const std::optional<platform::Monitor>& monitor) {
  if (!monitor) return nullptr;
  ordered_json record = ordered_json::object();
  // The member is present even for a monitor without a name. Both branches are spelled as
  // ordered_json because the conditional needs one common type.
  record["name"] = monitor->name ? ordered_json(*monitor->name) : ordered_json(nullptr);
  record["size"] = size_json(monitor->area.size);
  record["position"] = position_json(monitor->area.position);
  record["workArea"] = {{"position", position_json(monitor->work_area.position)},
                        {"size", size_json(monitor->work_area.size)}};
  record["scaleFactor"] = monitor->scale_factor;
  return record;
}

// A command on one window: reads `label` (missing or empty: the caller's window), then runs
// `act` with the window on the UI thread and answers what it returns.
using WindowAct = std::function<ordered_json(Window&)>;
bridge::CommandHandler on_window(Host& host, WindowAct act) {
  return [&host, act = std::move(act)](bridge::Invocation inv) {
    auto target = addressed_label(inv, inv.caller.window_label);
    if (!target) return inv.resolver.reject(target.error());
    // `act` is copied because the handler can be called again. The resolver is moved into the
    // task, so the handler must not use it after this point.
    host.post([&host, act, target = std::move(*target), resolver = std::move(inv.resolver)] {
      // The window may have closed between the call and this task, so it is looked up only here
      // and its absence is an ordinary rejection.
      Window* window = host.window(target);
      if (window == nullptr) return resolver.reject(kWindowNotFound);
      resolve_ordered(resolver, act(*window));
    });
  };
}

// A command about the system rather than one window, answered on the UI thread.
bridge::CommandHandler on_host(Host& host, std::function<ordered_json(Host&)> query) {
  // Reads no arguments and never rejects; a query with nothing to report has to return null
  // itself.
  return [&host, query = std::move(query)](bridge::Invocation inv) {
    host.post([&host, query, resolver = std::move(inv.resolver)] {
      resolve_ordered(resolver, query(host));
    });
  };
}

// The is_* queries, one member of the window's state each.
constexpr std::pair<std::string_view, bool platform::WindowState::*> kStateQueries[] = {
    {"is_fullscreen", &platform::WindowState::fullscreen},
    {"is_minimized", &platform::WindowState::minimized},
    {"is_maximized", &platform::WindowState::maximized},
    {"is_focused", &platform::WindowState::focused},
    {"is_decorated", &platform::WindowState::decorated},
    {"is_resizable", &platform::WindowState::resizable},
    {"is_maximizable", &platform::WindowState::maximizable},
    {"is_minimizable", &platform::WindowState::minimizable},
    {"is_closable", &platform::WindowState::closable},
    {"is_visible", &platform::WindowState::visible},
    {"is_enabled", &platform::WindowState::enabled},
    {"is_always_on_top", &platform::WindowState::always_on_top},
};

}  // namespace

// The left and top edges belong to a monitor, the right and bottom ones do not, so a point on a
// shared edge has one owner: with a monitor 1920 wide at x 0 and another at x 1920, x = 1920 is on
// the second. Where areas overlap the first in the list wins, and a point in a gap gives nothing.
std::optional<platform::Monitor> monitor_at(const std::vector<platform::Monitor>& monitors,
                                            double x, double y) {
  for (const auto& monitor : monitors) {
    const auto& area = monitor.area;
    // Held as doubles so that the sums below are done in floating point, where a large position
    // plus a size cannot overflow an integer.
    const double left = area.position.x;
    const double top = area.position.y;
    if (x >= left && y >= top && x < left + area.size.width && y < top + area.size.height) {
      return monitor;
    }
  }
  return std::nullopt;
}

// `resizable` comes first, so a window of fixed size is neither maximised nor restored.
// `maximizable` matters only on the way up: a maximised window without it can still be restored.
MaximizeStep internal_maximize_step(const platform::WindowState& state) {
  if (!state.resizable) return MaximizeStep::kNothing;
  if (state.maximized) return MaximizeStep::kRestore;
  return state.maximizable ? MaximizeStep::kMaximize : MaximizeStep::kNothing;
}

std::shared_ptr<bridge::Module> make_window_module(Host& host) {
  bridge::CommandModule::Table commands;
  // Adds to `commands` by reference, so it must not be used after the table is moved into the
  // module at the end.
  auto window_command = [&](std::string_view name, WindowAct act) {
    commands.emplace(std::string(name), on_window(host, std::move(act)));
  };

  window_command("scale_factor", [](Window& w) { return w.geometry().scale_factor; });
  window_command("inner_position",
                 [](Window& w) { return position_json(w.geometry().inner.position); });
  window_command("outer_position",
                 [](Window& w) { return position_json(w.geometry().outer.position); });
  window_command("inner_size", [](Window& w) { return size_json(w.geometry().inner.size); });
  window_command("outer_size", [](Window& w) { return size_json(w.geometry().outer.size); });
  // The member pointer is copied into the action, which runs long after this loop. One more query
  // of this kind needs only a row in the table.
  for (const auto& [name, member] : kStateQueries) {
    window_command(name, [member](Window& w) { return ordered_json(w.state().*member); });
  }
  window_command("title", [](Window& w) { return ordered_json(w.title()); });
  window_command("theme", [](Window& w) {
    return ordered_json(w.theme() == platform::Theme::kDark ? "dark" : "light");
  });

  window_command("minimize", [](Window& w) {
    w.minimize();
    return ordered_json(nullptr);
  });
  window_command("toggle_maximize", [](Window& w) {
    w.toggle_maximize();
    return ordered_json(nullptr);
  });
  window_command("internal_toggle_maximize", [](Window& w) {
    // kMaximize and kRestore lead to the same call; the step only decides whether to toggle at
    // all. The command answers null either way, so the page is not told when nothing was done.
    if (internal_maximize_step(w.state()) != MaximizeStep::kNothing) w.toggle_maximize();
    return ordered_json(nullptr);
  });
  window_command("start_dragging", [](Window& w) {
    // A press already released starts nothing, and that is no failure of the command.
    (void)w.start_dragging();
    return ordered_json(nullptr);
  });
  window_command("close", [](Window& w) {
    // The close request goes through the window's events: a page listener keeps it open.
    w.close();
    return ordered_json(nullptr);
  });

  // The calling window's monitor; no `label` argument.
  commands.emplace("current_monitor", [&host](bridge::Invocation inv) {
    // The label is copied out because `inv` belongs to the handler's call and the task may run
    // after it. A window that is gone gives null here, not the rejection on_window sends.
    host.post([&host, target = inv.caller.window_label, resolver = std::move(inv.resolver)] {
      Window* window = host.window(target);
      resolve_ordered(resolver,
                      monitor_json(window != nullptr ? window->current_monitor() : std::nullopt));
    });
  });
  commands.emplace("primary_monitor",
                   on_host(host, [](Host& h) { return monitor_json(h.primary_monitor()); }));
  commands.emplace("available_monitors", on_host(host, [](Host& h) {
                     // An array from the start, so that no monitors gives `[]` and not null.
                     ordered_json list = ordered_json::array();
                     for (const auto& monitor : h.monitors()) list.push_back(monitor_json(monitor));
                     return list;
                   }));
  commands.emplace("monitor_from_point", [&host](bridge::Invocation inv) {
    const bridge::Args args(inv);
    auto x = args.required<double>("x");
    if (!x) return inv.resolver.reject(x.error());
    auto y = args.required<double>("y");
    if (!y) return inv.resolver.reject(y.error());
    // The captures take the plain numbers out of the results checked above. A point on no monitor
    // answers null.
    host.post([&host, x = *x, y = *y, resolver = std::move(inv.resolver)] {
      resolve_ordered(resolver, monitor_json(monitor_at(host.monitors(), x, y)));
    });
  });
  commands.emplace("cursor_position", on_host(host, [](Host& h) {
                     const auto position = h.cursor_position();
                     return ordered_json{{"x", position.x}, {"y", position.y}};
                   }));
  // Answers with labels alone; one of them can be passed back as `label` to the commands built by
  // on_window.
  commands.emplace("get_all_windows",
                   on_host(host, [](Host& h) { return ordered_json(h.window_labels()); }));

  return std::make_shared<bridge::CommandModule>("window", std::move(commands),
                                                 std::string(window_page_script()));
}

}  // namespace vellico::services
