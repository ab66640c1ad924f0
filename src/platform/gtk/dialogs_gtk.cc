#include "platform/gtk/dialogs_gtk.h"

#include <gdk/gdkx.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/ui_thread_gtk.h"
#include "platform/message_buttons.h"

namespace vellico::platform::gtk {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// GTK's stock mnemonic label for a standard button id.
const char* standard_label(int id) {
  switch (id) {
    case kButtonCancel:
      return "_Cancel";
    case kButtonYes:
      return "_Yes";
    case kButtonNo:
      return "_No";
    default:
      return "_OK";
  }
}

// What an open message dialog keeps until it answers.
struct MessageState {
  MessageButtons buttons;
  MessageDialogDone done;
  bool answered = false;

  void answer(MessageDialogResult result) {
    if (std::exchange(answered, true)) return;
    auto finish = std::move(done);
    finish(std::move(result));
  }
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageState*>(data);
  // Escape and the window's close button arrive as GTK_RESPONSE_DELETE_EVENT, which names no
  // button of the set and so answers Cancel, as they do for every set.
  // Answered before the destruction, whose handler would answer Cancel.
  state->answer(result_for_button(state->buttons, response));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed before any answer (its owner window closed) answers Cancel.
void on_message_destroy(GtkWidget*, gpointer data) {
  static_cast<MessageState*>(data)->answer({.answer = MessageDialogResult::Answer::Cancel});
}

// A dialog with no owner is brought to the front with the keyboard focus. A window manager
// that prevents focus stealing compares the window's user time with the last input it saw, so
// the dialog carries the X server's current time, as if the user had just asked for it.
void present_free_standing(GtkWindow* window) {
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
    const guint32 now = gdk_x11_get_server_time(native);
    gdk_x11_window_set_user_time(native, now);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present_with_time(window, now);
    return;
  }
  gtk_window_present(window);
}

// The file name pattern of one extension, matching any letter case as the file types of other
// systems do: "png" gives "*.[pP][nN][gG]".
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  if (filters.empty()) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All Files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);  // takes the floating reference
    return;
  }
  for (const auto& filter : filters) {
    GtkFileFilter* added = gtk_file_filter_new();
    gtk_file_filter_set_name(added, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(added, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, added);
  }
}

const char* default_title(FileDialogMode mode) {
  switch (mode) {
    case FileDialogMode::OpenFolders:
      return "Select Folder";
    case FileDialogMode::Save:
      return "Save";
    case FileDialogMode::OpenFiles:
      break;
  }
  return "Open";
}

// What an open file dialog keeps until it answers; it holds the dialog's only reference.
struct FileState {
  GObjectPtr<GtkFileChooserNative> dialog;
  FileDialogDone done;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileState> state(static_cast<FileState*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  std::vector<std::filesystem::path> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* at = names; at != nullptr; at = at->next) {
      picked.emplace_back(static_cast<const char*>(at->data));
    }
    g_slist_free_full(names, g_free);
  }
  gtk_native_dialog_destroy(dialog);
  auto finish = std::move(state->done);
  state.reset();  // the last reference to the dialog
  finish(std::move(picked));
}

}  // namespace

void GtkDialogs::show_message(MessageDialogRequest request, MessageDialogDone done) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  GtkWindow* parent = request.owner ? owner_(*request.owner) : nullptr;
  const auto flags = parent != nullptr
                         ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                       GTK_DIALOG_DESTROY_WITH_PARENT)
                         : static_cast<GtkDialogFlags>(0);
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, message_type(request.kind),
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());

  GtkWidget* first = nullptr;
  int first_id = kButtonCancel;
  for (const auto& button : dialog_buttons(request.buttons)) {
    GtkWidget* widget = nullptr;
    if (button.caption) {
      // A caption is shown as written: an underscore in it is no mnemonic.
      widget = gtk_button_new_with_label(button.caption->c_str());
      gtk_widget_set_can_default(widget, TRUE);
      gtk_widget_show(widget);
      gtk_dialog_add_action_widget(GTK_DIALOG(dialog), widget, button.id);
    } else {
      widget = gtk_dialog_add_button(GTK_DIALOG(dialog), standard_label(button.id), button.id);
    }
    if (first == nullptr) {
      first = widget;
      first_id = button.id;
    }
  }
  // The accept button is the default, and has the focus, so Return presses it.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), first_id);
  if (first != nullptr) gtk_widget_grab_focus(first);

  auto* state = new MessageState{.buttons = std::move(request.buttons), .done = std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(on_message_destroy), state,
      [](gpointer data, GClosure*) { delete static_cast<MessageState*>(data); },
      static_cast<GConnectFlags>(0));

  if (parent != nullptr) {
    gtk_window_present(GTK_WINDOW(dialog));
  } else {
    present_free_standing(GTK_WINDOW(dialog));
  }
}

void GtkDialogs::show_file_dialog(FileDialogRequest request, FileDialogDone done) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  GtkWindow* parent = request.owner ? owner_(*request.owner) : nullptr;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.mode == FileDialogMode::OpenFolders) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (request.mode == FileDialogMode::Save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::string title = request.title.value_or(default_title(request.mode));
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), parent != nullptr);

  if (request.mode != FileDialogMode::Save) {
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  } else {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  if (request.can_create_directories) {
    gtk_file_chooser_set_create_folders(chooser, *request.can_create_directories);
  }
  if (request.mode != FileDialogMode::OpenFolders) add_filters(chooser, request.filters);
  if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
  if (request.file_name) {
    if (request.mode == FileDialogMode::Save) {
      gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    } else if (request.folder) {
      gtk_file_chooser_set_filename(chooser, (*request.folder / *request.file_name).c_str());
    }
  }

  auto* state = new FileState{.dialog = dialog, .done = std::move(done)};
  g_signal_connect(dialog.get(), "response", G_CALLBACK(on_file_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

}  // namespace vellico::platform::gtk
