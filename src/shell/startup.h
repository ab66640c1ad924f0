// The start-up sequence: from the manifest to a running event loop with the main window.
#pragma once

#include "shell/app_manifest.h"

namespace vellico::shell {

// Runs the shell on the calling (main) thread. Does not return: when the event loop ends the
// process exits with the loop's exit code; start-up failures end it with a message.
[[noreturn]] void run(AppManifest manifest);

}  // namespace vellico::shell
