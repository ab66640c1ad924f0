// Message and file dialogs on GTK: a GtkMessageDialog and a GtkFileChooserNative, shown without
// a nested main loop and answered from their "response" signal.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "platform/dialogs.h"

namespace vellico::platform::gtk {

// The open window with a label, or null.
using OwnerLookup = std::function<GtkWindow*(std::string_view label)>;

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(OwnerLookup owner) : owner_(std::move(owner)) {}

  void show_message(MessageDialogRequest request, MessageDialogDone done) override;
  void show_file_dialog(FileDialogRequest request, FileDialogDone done) override;

 private:
  OwnerLookup owner_;
};

}  // namespace vellico::platform::gtk
