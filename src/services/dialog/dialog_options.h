// The dialog commands' arguments read from the page's JSON: the button sets, the message kind,
// the open and save options, and the message result as the page receives it.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"

namespace vellico::services::dialog {

// A button set in its JSON form: "Ok", "OkCancel", "YesNo", "YesNoCancel", or an object with
// one member, {"OkCustom": caption}, {"OkCancelCustom": [accept, decline]} or
// {"YesNoCancelCustom": [yes, no, cancel]}. The error is the reason alone.
[[nodiscard]] std::expected<platform::MessageButtons, std::string> parse_buttons(
    const nlohmann::json& value);

// "warning" and "error" in any letter case; any other text is info.
[[nodiscard]] platform::MessageKind parse_kind(std::string_view kind);

// The answer as the page receives it: "Ok", "Cancel", "Yes", "No" or the custom caption.
[[nodiscard]] std::string result_text(const platform::MessageDialogResult& result);

enum class PickerMode { Document, Media, Image, Video };
enum class FileAccessMode { Copy, Scoped };

struct SaveOptions {
  std::optional<std::string> title;
  std::vector<platform::FileFilter> filters;
  std::optional<std::string> default_path;
  std::optional<bool> can_create_directories;
};

struct OpenOptions : SaveOptions {
  bool multiple = false;
  bool directory = false;
  bool recursive = false;
  std::optional<PickerMode> picker_mode;
  std::optional<FileAccessMode> file_access_mode;
};

// The `options` argument of `open` and `save`. Unknown keys are ignored.
[[nodiscard]] std::expected<OpenOptions, std::string> parse_open_options(
    const nlohmann::json& value);
[[nodiscard]] std::expected<SaveOptions, std::string> parse_save_options(
    const nlohmann::json& value);

}  // namespace vellico::services::dialog
