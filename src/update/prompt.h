// The start-up update prompt: once per launch, check for a newer version and, when there is
// one, ask the user in English or Chinese whether to install it now. Every failure is silent:
// the task just ends and the shell runs on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "runtime/task.h"
#include "update/prompt_text.h"
#include "update/service.h"

namespace vellico::update {

struct PromptDeps {
  UpdateService service;
  // The user's preferred UI languages, first preference first.
  std::function<std::vector<std::string>()> preferred_languages;
  // Shows the message dialog and waits for it; true only when the accept button was pressed.
  // Runs on a thread of the blocking pool.
  std::function<bool(platform::MessageDialogRequest)> show_dialog;
  // Runs a task on the runtime's blocking pool; false when the runtime is shutting down.
  std::function<bool(runtime::Task)> spawn_blocking;
};

// The dialog that asks about `version`: the chosen text set's title, the message, the accept
// and decline captions, information kind, no owner window.
[[nodiscard]] platform::MessageDialogRequest prompt_request(PromptLanguage language,
                                                            const std::string& version);

// Starts the prompt task and returns at once (`deps.service.engine` must be kept alive by the
// caller): the check runs on the HTTP engine, the dialog
// wait on the blocking pool, then download and install when the user accepts.
void start_update_prompt(PromptDeps deps);

}  // namespace vellico::update
