// The buttons of each message-dialog set and what a pressed button answers, shared by every
// backend. Button ids are the system dialog's: the standard ones (OK 1, Cancel 2, Yes 6, No 7)
// and, for the custom sets, 1000 (accept), 1001 (decline or cancel), 1004 (yes), 1008 (no).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace vellico::platform {

inline constexpr int kButtonOk = 1;
inline constexpr int kButtonCancel = 2;
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;
inline constexpr int kButtonCustomAccept = 1000;
inline constexpr int kButtonCustomDecline = 1001;
inline constexpr int kButtonCustomYes = 1004;
inline constexpr int kButtonCustomNo = 1008;

struct DialogButton {
  int id = kButtonOk;
  // The custom caption; none for the system's own button of that id.
  std::optional<std::string> caption;
  bool operator==(const DialogButton&) const = default;
};

// The set's buttons in the order shown, the accept button first. A custom set short of
// captions gets empty ones.
[[nodiscard]] std::vector<DialogButton> dialog_buttons(const MessageButtons& buttons);

// The answer of the button `id` of `buttons`: the standard ids give their answer for every set,
// a custom id its caption; any other id (a dialog that failed or went away) gives Cancel.
[[nodiscard]] MessageDialogResult result_for_button(const MessageButtons& buttons, int id);

}  // namespace vellico::platform
