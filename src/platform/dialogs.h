// Native message and file dialogs. The update prompt uses the message dialog from a worker
// thread; pages reach both through the dialog module, whose commands the command table refuses.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellico::platform {

enum class MessageKind { Info, Warning, Error };

// The buttons a message dialog shows. The custom sets carry their captions in order:
// OkCustom one (accept), OkCancelCustom two (accept, decline), YesNoCancelCustom three
// (yes, no, cancel).
enum class MessageButtonSet { Ok, OkCancel, YesNo, YesNoCancel, OkCustom, OkCancelCustom,
                              YesNoCancelCustom };

struct MessageButtons {
  MessageButtonSet set = MessageButtonSet::Ok;
  std::vector<std::string> captions;
  bool operator==(const MessageButtons&) const = default;
};

struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons;
  // The label of the window the dialog is modal to; none for a free-standing dialog.
  std::optional<std::string> owner;
};

// What the user chose: one of the standard answers, or the caption of a custom button.
struct MessageDialogResult {
  enum class Answer { Ok, Cancel, Yes, No, Custom };
  Answer answer = Answer::Cancel;
  std::string caption;  // set for Custom only
  bool operator==(const MessageDialogResult&) const = default;
};

using MessageDialogDone = std::move_only_function<void(MessageDialogResult)>;

// One file type a file dialog offers: a label and extensions without the dot ("png").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

enum class FileDialogMode { OpenFiles, OpenFolders, Save };

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::OpenFiles;
  std::optional<std::string> title;
  // Offered in order; empty: every file.
  std::vector<FileFilter> filters;
  // Several items may be picked (the open modes only).
  bool multiple = false;
  // Where the dialog starts, and the name it proposes (the save mode).
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> file_name;
  // Whether the user may make folders from the dialog; nothing: the system's default.
  std::optional<bool> can_create_directories;
  // The label of the window the dialog is modal to; none for a free-standing dialog.
  std::optional<std::string> owner;
};

// The picked paths, in the dialog's order; empty when the user cancelled.
using FileDialogDone = std::move_only_function<void(std::vector<std::filesystem::path>)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows a message dialog and returns at once; `done` runs exactly once, on the UI thread,
  // with the user's answer (Cancel when the dialog cannot be shown or goes without one).
  // UI thread only.
  virtual void show_message(MessageDialogRequest request, MessageDialogDone done) = 0;

  // Shows a file dialog and returns at once; `done` runs exactly once, on the UI thread.
  // UI thread only.
  virtual void show_file_dialog(FileDialogRequest request, FileDialogDone done) = 0;
};

}  // namespace vellico::platform
