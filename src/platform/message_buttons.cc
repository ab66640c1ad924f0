/*
 * Turns a message dialog's button set into the buttons to show, and a pressed button's id back
 * into an answer. Both directions pair custom ids with captions by position, so they must be given
 * the same MessageButtons.
 */
#include "platform/message_buttons.h"

#include <cstddef>

namespace vellico::platform {
namespace {

using Answer = MessageDialogResult::Answer;

// A missing caption becomes an empty string, so a set may carry fewer captions than buttons.
std::string caption_at(const MessageButtons& buttons, std::size_t index) {
  return index < buttons.captions.size() ? buttons.captions[index] : std::string();
}

// The custom button ids of each custom set, in caption order.
std::vector<int> custom_ids(MessageButtonSet set) {
  switch (set) {
    case MessageButtonSet::OkCustom:
      return {kButtonCustomAccept};
    case MessageButtonSet::OkCancelCustom:
      return {kButtonCustomAccept, kButtonCustomDecline};
    case MessageButtonSet::YesNoCancelCustom:
      return {kButtonCustomYes, kButtonCustomNo, kButtonCustomDecline};
    default:
      return {};
  }
}

}  // namespace

std::vector<DialogButton> dialog_buttons(const MessageButtons& buttons) {
  switch (buttons.set) {
    case MessageButtonSet::Ok:
      return {{.id = kButtonOk}};
    case MessageButtonSet::OkCancel:
      return {{.id = kButtonOk}, {.id = kButtonCancel}};
    case MessageButtonSet::YesNo:
      return {{.id = kButtonYes}, {.id = kButtonNo}};
    case MessageButtonSet::YesNoCancel:
      return {{.id = kButtonYes}, {.id = kButtonNo}, {.id = kButtonCancel}};
    default:
      break;
  }
  std::vector<DialogButton> out;
  const auto ids = custom_ids(buttons.set);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // YesNoCancelCustom with captions {"Save", "Discard"} gives kButtonCustomYes "Save",
    // kButtonCustomNo "Discard" and kButtonCustomDecline with an empty caption.
    out.push_back({.id = ids[i], .caption = caption_at(buttons, i)});
  }
  return out;
}

MessageDialogResult result_for_button(const MessageButtons& buttons, int id) {
  // Standard ids map directly, whatever buttons.set holds.
  switch (id) {
    case kButtonOk:
      return {.answer = Answer::Ok};
    case kButtonCancel:
      return {.answer = Answer::Cancel};
    case kButtonYes:
      return {.answer = Answer::Yes};
    case kButtonNo:
      return {.answer = Answer::No};
    default:
      break;
  }
  const auto ids = custom_ids(buttons.set);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Custom buttons share one answer, so the caption tells the caller which was pressed.
    if (ids[i] == id) return {.answer = Answer::Custom, .caption = caption_at(buttons, i)};
  }
  // An id outside the set counts as Cancel, even when the set has no cancel button.
  return {.answer = Answer::Cancel};
}

}  // namespace vellico::platform
