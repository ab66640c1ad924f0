// The `updater` module: the page's view of the update service (check, download, install,
// download_and_install). The command table refuses every updater command to the page; start-up
// runs the update check itself through the prompt.
#pragma once

#include <functional>
#include <memory>

#include "bridge/module.h"
#include "bridge/pending_payloads.h"
#include "bridge/resources.h"
#include "runtime/task.h"
#include "update/service.h"

namespace vellico::update {

struct UpdaterModuleDeps {
  UpdateService service;
  // Where update records and downloaded bytes live (the calling web view's table).
  std::shared_ptr<bridge::Resources> resources;
  // Parked channel payloads, for the download events.
  std::shared_ptr<bridge::PendingPayloads> pending;
  // Runs writing and starting an installer; the runtime's blocking pool when empty.
  std::function<bool(runtime::Task)> spawn_blocking;
};

[[nodiscard]] std::shared_ptr<bridge::Module> make_updater_module(UpdaterModuleDeps deps);

}  // namespace vellico::update
