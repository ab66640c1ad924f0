/*
 * Translates a message request into a task dialog's configuration, and the id of the pressed
 * button back into an answer. The ids come from the platform's button helpers in both directions,
 * so both calls need the same button set.
 */
#include "services/dialog/task_dialog.h"

#include "platform/message_buttons.h"

namespace vellico::services::dialog {
namespace {

// An id without a common button gives 0, which leaves the combined flags unchanged.
std::uint32_t common_flag(int id) {
  switch (id) {
    case platform::kButtonOk:
      return kCommonOk;
    case platform::kButtonYes:
      return kCommonYes;
    case platform::kButtonNo:
      return kCommonNo;
    case platform::kButtonCancel:
      return kCommonCancel;
    default:
      return 0;
  }
}

std::uint16_t main_icon(platform::MessageKind kind) {
  switch (kind) {
    case platform::MessageKind::Warning:
      return kIconWarning;
    case platform::MessageKind::Error:
      return kIconError;
    case platform::MessageKind::Info:
      break;
  }
  return kIconInformation;
}

}  // namespace

TaskDialogConfig task_dialog_config(const platform::MessageDialogRequest& request) {
  TaskDialogConfig config;
  config.owner = request.owner;
  config.main_icon = main_icon(request.kind);
  config.window_title = request.title;
  config.content = request.message;
  // A button with a caption becomes a custom button under its own id; one without becomes a bit in
  // the common flags, with no text passed along.
  for (const auto& button : platform::dialog_buttons(request.buttons)) {
    if (button.caption) {
      config.buttons.push_back({.id = button.id, .text = *button.caption});
    } else {
      config.common_buttons |= common_flag(button.id);
    }
  }
  return config;
}

platform::MessageDialogResult task_dialog_result(const platform::MessageButtons& buttons,
                                                 std::optional<int> pressed) {
  // No pressed button counts as Cancel.
  if (!pressed) return {.answer = platform::MessageDialogResult::Answer::Cancel};
  return platform::result_for_button(buttons, *pressed);
}

}  // namespace vellico::services::dialog
