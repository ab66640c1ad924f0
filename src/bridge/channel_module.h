// The channel module: its one command, `fetch`, hands out a payload parked by a one-shot or
// page channel, once.
#pragma once

#include <memory>

#include "bridge/module.h"
#include "bridge/pending_payloads.h"

namespace vellico::bridge {

// Registered after every other module.
[[nodiscard]] std::shared_ptr<Module> make_channel_module(std::shared_ptr<PendingPayloads> pending);

}  // namespace vellico::bridge
