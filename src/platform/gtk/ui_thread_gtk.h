// The thread GTK was initialised on, which runs the event loop: every GTK and WebKit call
// belongs there.
#pragma once

#include "runtime/check.h"

namespace vellico::platform::gtk {

// Records the calling thread as the UI thread. Called where GTK is initialised.
void set_ui_thread();

// True on the UI thread.
[[nodiscard]] bool is_ui_thread();

}  // namespace vellico::platform::gtk

// In debug builds, stops the process when GTK or WebKit is used off the UI thread.
#define VELLICO_DCHECK_GTK_UI_THREAD() VELLICO_DCHECK(::vellico::platform::gtk::is_ui_thread())
