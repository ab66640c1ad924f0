// The Windows message dialog as data: the task dialog configuration for a request and the
// answer for the button it returns. The Windows backend copies these values into its
// TASKDIALOGCONFIG; they are kept here, free of Windows headers, so they are tested everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace vellico::platform::windows {

// sizeof(TASKDIALOGCONFIG) on 64-bit Windows.
inline constexpr std::uint32_t kTaskDialogConfigSize = 160;
// TDF_ALLOW_DIALOG_CANCELLATION (0x8): Escape and the close button answer IDCANCEL even without
// a Cancel button; TDF_SIZE_TO_CONTENT (0x1000000).
inline constexpr std::uint32_t kTaskDialogFlags = 0x1000008;

// TDCBF_* common button flags.
inline constexpr std::uint32_t kCommonOk = 0x1;
inline constexpr std::uint32_t kCommonYes = 0x2;
inline constexpr std::uint32_t kCommonNo = 0x4;
inline constexpr std::uint32_t kCommonCancel = 0x8;

// TD_*_ICON: MAKEINTRESOURCEW(-1), (-2), (-3).
inline constexpr std::uint16_t kIconWarning = 0xFFFF;
inline constexpr std::uint16_t kIconError = 0xFFFE;
inline constexpr std::uint16_t kIconInformation = 0xFFFD;

struct TaskDialogButton {
  int id = 0;
  std::string text;
  bool operator==(const TaskDialogButton&) const = default;
};

struct TaskDialogConfig {
  std::uint32_t size = kTaskDialogConfigSize;
  // The owner window's label; the backend puts its window handle in hwndParent.
  std::optional<std::string> owner;
  std::uint32_t flags = kTaskDialogFlags;
  std::uint32_t common_buttons = 0;
  std::vector<TaskDialogButton> buttons;
  std::uint16_t main_icon = kIconInformation;
  std::string window_title;
  std::string content;
};

[[nodiscard]] TaskDialogConfig task_dialog_config(const MessageDialogRequest& request);

// The answer for the button id TaskDialogIndirect returned, or for a failed call (nullopt),
// which answers Cancel.
[[nodiscard]] MessageDialogResult task_dialog_result(
    const MessageButtons& buttons, std::optional<int> pressed);

}  // namespace vellico::platform::windows
