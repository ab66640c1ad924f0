/*
 * Describes a message dialog as a Windows task dialog and turns the pressed button back into an
 * answer. Both directions rely on the platform's shared button rules, so the ids put into the
 * configuration are the ones the result is looked up by.
 */
#include "platform/windows/task_dialog.h"

#include "platform/message_buttons.h"

namespace vellico::platform::windows {
namespace {

std::uint32_t common_flag(int id) {
  switch (id) {
    case kButtonOk:
      return kCommonOk;
    case kButtonYes:
      return kCommonYes;
    case kButtonNo:
      return kCommonNo;
    case kButtonCancel:
      return kCommonCancel;
    default:
      // Zero adds no bit to the caller's flags.
      return 0;
  }
}

std::uint16_t main_icon(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return kIconWarning;
    case MessageKind::Error:
      return kIconError;
    case MessageKind::Info:
      break;
  }
  return kIconInformation;
}

}  // namespace

TaskDialogConfig task_dialog_config(const MessageDialogRequest& request) {
  TaskDialogConfig config;
  config.owner = request.owner;
  config.main_icon = main_icon(request.kind);
  config.window_title = request.title;
  config.content = request.message;
  for (const auto& button : platform::dialog_buttons(request.buttons)) {
    // A button with its own caption needs a custom entry; the others are flags, whose text the
    // system supplies.
    if (button.caption) {
      config.buttons.push_back({.id = button.id, .text = *button.caption});
    } else {
      config.common_buttons |= common_flag(button.id);
    }
  }
  return config;
}

MessageDialogResult task_dialog_result(const MessageButtons& buttons,
                                                 std::optional<int> pressed) {
  // No pressed button counts as Cancel, whichever buttons were offered.
  if (!pressed) return {.answer = MessageDialogResult::Answer::Cancel};
  return platform::result_for_button(buttons, *pressed);
}

}  // namespace vellico::platform::windows
