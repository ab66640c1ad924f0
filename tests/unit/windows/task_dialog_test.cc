// The task dialog configuration of each button set and the answer of each pressed button.
#include "platform/windows/task_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellico::platform::windows {
namespace {

using Answer = MessageDialogResult::Answer;

TEST(TaskDialog, ConfigurationOfEachButtonSet) {
  // The built-in sets are bit flags, 0x1 for Ok, 0x2 and 0x4 for Yes and No, 0x8 for Cancel, with
  // no custom buttons. Custom sets use no flags and list their captions in order, each with an id
  // tied to its role, not its position: the cancelling button is 1001 both as second of two and as
  // third of three.
  const struct {
    MessageButtons buttons;
    std::uint32_t common;
    std::vector<TaskDialogButton> custom;
  } cases[] = {
      {{.set = MessageButtonSet::Ok}, 0x1, {}},
      {{.set = MessageButtonSet::OkCancel}, 0x1 | 0x8, {}},
      {{.set = MessageButtonSet::YesNo}, 0x2 | 0x4, {}},
      {{.set = MessageButtonSet::YesNoCancel}, 0x2 | 0x4 | 0x8, {}},
      {{.set = MessageButtonSet::OkCustom, .captions = {"Fine"}}, 0, {{1000, "Fine"}}},
      {{.set = MessageButtonSet::OkCancelCustom, .captions = {"Go", "Stop"}},
       0,
       {{1000, "Go"}, {1001, "Stop"}}},
      {{.set = MessageButtonSet::YesNoCancelCustom, .captions = {"Save", "Discard", "Back"}},
       0,
       {{1004, "Save"}, {1008, "Discard"}, {1001, "Back"}}},
  };
  for (const auto& c : cases) {
    const auto config = task_dialog_config(
        {.title = "T", .message = "M", .buttons = c.buttons, .owner = "main"});
    // The cases have no names, so the number of the set identifies a failing one.
    SCOPED_TRACE(static_cast<int>(c.buttons.set));
    EXPECT_EQ(config.size, 160u);
    EXPECT_EQ(config.flags, 0x1000008u);
    EXPECT_EQ(config.common_buttons, c.common);
    EXPECT_EQ(config.buttons, c.custom);
    EXPECT_EQ(config.owner, "main");
    EXPECT_EQ(config.window_title, "T");
    EXPECT_EQ(config.content, "M");
  }
  // The predefined task dialog icons are small negative numbers held in 16 bits: 0xFFFD is -3,
  // 0xFFFF is -1 and 0xFFFE is -2.
  const std::pair<MessageKind, std::uint16_t> icons[] = {
      {MessageKind::Info, 0xFFFD}, {MessageKind::Warning, 0xFFFF}, {MessageKind::Error, 0xFFFE}};
  for (const auto& [kind, icon] : icons) {
    EXPECT_EQ(task_dialog_config({.message = "m", .kind = kind}).main_icon, icon);
  }
  EXPECT_FALSE(task_dialog_config({.message = "m"}).owner.has_value());
}

// The system ids 1, 2, 6 and 7 are not checked against the set: the Ok-only set still answers Yes
// to 6. A custom id counts only if the set has it, so 1000 is "Go" for go_stop but Cancel for
// three. Unknown ids and a missing press also become Cancel, so neither passes for consent.
TEST(TaskDialog, PressedButtonsMapToAnswers) {
  const MessageButtons ok{.set = MessageButtonSet::Ok};
  const MessageButtons go_stop{.set = MessageButtonSet::OkCancelCustom, .captions = {"Go", "Stop"}};
  const MessageButtons three{.set = MessageButtonSet::YesNoCancelCustom,
                             .captions = {"Save", "Discard", "Back"}};
  const MessageButtons fine{.set = MessageButtonSet::OkCustom, .captions = {"Fine"}};
  const auto custom = [](std::string caption) {
    return MessageDialogResult{.answer = Answer::Custom, .caption = std::move(caption)};
  };
  const struct {
    // A reference, so the button sets above must outlive the table.
    const MessageButtons& buttons;
    std::optional<int> pressed;
    MessageDialogResult expected;
  } cases[] = {
      {ok, 1, {.answer = Answer::Ok}},
      {ok, 2, {.answer = Answer::Cancel}},
      {ok, 6, {.answer = Answer::Yes}},
      {ok, 7, {.answer = Answer::No}},
      {ok, 1000, {.answer = Answer::Cancel}},
      {go_stop, 1000, custom("Go")},
      {go_stop, 1001, custom("Stop")},
      {go_stop, 2, {.answer = Answer::Cancel}},  // Escape or the close button
      {go_stop, 1004, {.answer = Answer::Cancel}},
      {fine, 1000, custom("Fine")},
      {fine, 1001, {.answer = Answer::Cancel}},
      {three, 1004, custom("Save")},
      {three, 1008, custom("Discard")},
      {three, 1001, custom("Back")},
      {three, 1000, {.answer = Answer::Cancel}},
      {three, 42, {.answer = Answer::Cancel}},
      {three, std::nullopt, {.answer = Answer::Cancel}},  // TaskDialogIndirect failed
  };
  for (const auto& c : cases) {
    // In the failure message -1 means that no button was pressed.
    EXPECT_EQ(task_dialog_result(c.buttons, c.pressed), c.expected)
        << static_cast<int>(c.buttons.set) << " " << c.pressed.value_or(-1);
  }
}

}  // namespace
}  // namespace vellico::platform::windows
