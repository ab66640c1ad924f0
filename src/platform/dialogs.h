// Native message and file dialogs. The update prompt uses the message dialog from a worker
// thread; pages reach both through the dialog module, whose commands the command table refuses.
#pragma once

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
};

using MessageDialogDone = std::move_only_function<void(MessageDialogResult)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
};

}  // namespace vellico::platform
