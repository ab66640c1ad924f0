// Message and file dialogs on Win32: a task dialog and the common item dialogs, each run on a
// thread of its own so the UI thread's message loop, and the page, stay responsive while the
// user decides. The owner window is disabled meanwhile, as for any modal dialog.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dialogs.h"
#include "platform/host.h"

namespace vellico::platform::win32 {

// The open window with a label, or null. Called on the UI thread.
using OwnerLookup = std::function<HWND(std::string_view label)>;
// Runs a task on the UI thread (Host::post); callable from any thread.
using PostToUi = std::function<void(UiTask)>;

class Win32Dialogs final : public Dialogs {
 public:
  // `post` must stay callable while a dialog is open: the dialog threads hand their answers
  // to it after this object may be gone.
  Win32Dialogs(OwnerLookup owner, PostToUi post)
      : owner_(std::move(owner)), post_(std::move(post)) {}

  void show_message(MessageDialogRequest request, MessageDialogDone done) override;
  void show_file_dialog(FileDialogRequest request, FileDialogDone done) override;

 private:
  OwnerLookup owner_;
  PostToUi post_;
};

// Whether this process can show task dialogs: TaskDialogIndirect exists only in version 6 of
// the common controls, which a process gets through its manifest. The error says what is
// missing; without it every message dialog answers Cancel.
[[nodiscard]] std::expected<void, std::string> task_dialog_available();

}  // namespace vellico::platform::win32
