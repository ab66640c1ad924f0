// Showing a message dialog from host code: handed to the UI thread, answered through a
// callback or, for a worker thread that may block (the update prompt), waited for.
#pragma once

#include <functional>

#include "platform/dialogs.h"
#include "platform/host.h"

namespace vellico::services {

// Shows the dialog on the UI thread, from any thread; `done` runs once with the answer, on the
// UI thread (Cancel when the host drops the task before it runs).
void show_message(platform::Host& host, platform::MessageDialogRequest request,
                  platform::MessageDialogDone done);

// Shows the dialog and waits for the answer. Never call it on the UI thread, which must keep
// running for the dialog to answer: doing so stops the process.
[[nodiscard]] platform::MessageDialogResult show_message_blocking(
    platform::Host& host, platform::MessageDialogRequest request);

// The blocking show's rule for "the user said yes": Ok or Yes; a custom caption equal to the
// set's accept caption (OkCustom's, OkCancelCustom's first, YesNoCancelCustom's yes); for a
// custom caption in a set without one, exactly "Ok".
[[nodiscard]] bool message_accepted(const platform::MessageButtons& buttons,
                                    const platform::MessageDialogResult& result);

}  // namespace vellico::services
