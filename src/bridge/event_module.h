// The `event` module: listen, unlisten, emit and emit_to for the page. Its page script lets the
// page drop a listener of the registry without a round trip.
#pragma once

#include <memory>

#include "bridge/events.h"
#include "bridge/module.h"

namespace vellico::bridge {

inline constexpr std::string_view kEventModuleName = "event";

[[nodiscard]] std::shared_ptr<Module> make_event_module(std::shared_ptr<Events> events);

}  // namespace vellico::bridge
