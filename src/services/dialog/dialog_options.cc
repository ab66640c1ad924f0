/*
 * Turns the JSON a page sends for a message, open or save dialog into typed values, and a message
 * answer back into text. A parse function that can fail returns either a complete value or the
 * first error as a plain string, so a caller does not see a half-filled result.
 * parse_open_options() runs parse_save_options() first and adds its own members to that result.
 * Optional members treat absent and null alike, and the names of button sets and modes are looked
 * up in constant tables, so no state is kept between calls.
 */
#include "services/dialog/dialog_options.h"

#include <fmt/core.h>

#include <array>
#include <cctype>
#include <utility>

#include "web/json/reader.h"

namespace vellico::services::dialog {
namespace {

using nlohmann::json;
using platform::MessageButtonSet;

struct SetName {
  std::string_view name;
  MessageButtonSet set;
  std::size_t captions;  // 0 for the sets written as a plain string
};

// The names are spelled out again in unknown_set()'s message, so a new row has to be added there
// too. The caption count also decides the JSON form: 0 is read from a string, 1 to 3 from an
// object.
constexpr std::array<SetName, 7> kSets{{
    {"Ok", MessageButtonSet::Ok, 0},
    {"OkCancel", MessageButtonSet::OkCancel, 0},
    {"YesNo", MessageButtonSet::YesNo, 0},
    {"YesNoCancel", MessageButtonSet::YesNoCancel, 0},
    {"OkCustom", MessageButtonSet::OkCustom, 1},
    {"OkCancelCustom", MessageButtonSet::OkCancelCustom, 2},
    {"YesNoCancelCustom", MessageButtonSet::YesNoCancelCustom, 3},
}};

std::string unknown_set(std::string_view name) {
  return fmt::format(
      "unknown variant `{}`, expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, "
      "`OkCustom`, `OkCancelCustom`, `YesNoCancelCustom`",
      name);
}

// The comparison is exact, so "ok" is not found. The pointer goes into the constant table and
// stays valid; null means an unknown name.
const SetName* find_set(std::string_view name) {
  for (const auto& entry : kSets) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// An object or array is named by its type alone, which keeps its whole content out of the message:
// an array where a string belongs gives "invalid type: array, expected a string". Other values are
// shown as well.
std::string invalid_type(const json& value, std::string_view expected) {
  if (value.is_structured())
    return fmt::format("invalid type: {}, expected {}", value.type_name(), expected);
  return fmt::format("invalid type: {} `{}`, expected {}", value.type_name(),
                     web::json::describe_for_error(value), expected);
}

// Expects a set with at least one caption; parse_buttons() turns the others away before calling. A
// single caption is a bare string, so ["Save"] is refused for OkCustom, while two or three
// captions must come as an array.
std::expected<std::vector<std::string>, std::string> read_captions(const SetName& set,
                                                                   const json& value) {
  if (set.captions == 1) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return std::vector<std::string>{value.get<std::string>()};
  }
  const std::string expected = fmt::format("a tuple of size {}", set.captions);
  if (!value.is_array()) return std::unexpected(invalid_type(value, expected));
  // The length has to match exactly, because a caption's position says which button it belongs to.
  // OkCancelCustom with ["Save"] fails with "invalid length 1, expected a tuple of size 2".
  if (value.size() != set.captions) {
    return std::unexpected(fmt::format("invalid length {}, expected {}", value.size(), expected));
  }
  std::vector<std::string> captions;
  for (const auto& caption : value) {
    if (!caption.is_string()) return std::unexpected(invalid_type(caption, "a string"));
    captions.push_back(caption.get<std::string>());
  }
  return captions;
}

// The two layers of the result differ in meaning: an error is a bad value, while a success holding
// nullopt is a member that is absent or null. Names match in exact case, so "Image" fails where
// "image" passes. `expected` is the tail of the error message and has to list the same names as
// the table.
template <class Enum, std::size_t N>
std::expected<std::optional<Enum>, std::string> read_variant(
    const json& options, std::string_view key,
    const std::array<std::pair<std::string_view, Enum>, N>& names, std::string_view expected) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::optional<Enum>{};
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
  const auto& text = it->template get_ref<const std::string&>();
  for (const auto& [name, value] : names) {
    if (name == text) return std::optional<Enum>(value);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

// An optional member of `options`: absent or null gives nullopt; a value of another JSON type
// than T's an error naming the key.
template <class T>
std::expected<std::optional<T>, std::string> member(const json& options, std::string_view key) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::optional<T>{};
  // A T other than bool takes the string branch, so a number type would need a branch of its own
  // here.
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) {
      return std::unexpected(fmt::format("{} for `{}`", invalid_type(*it, "a boolean"), key));
    }
  } else {
    if (!it->is_string()) {
      return std::unexpected(fmt::format("{} for `{}`", invalid_type(*it, "a string"), key));
    }
  }
  return std::optional<T>(it->template get<T>());
}

// Absent or null gives an empty list, not an error. Within a filter both fields are required, and
// a null there counts as a wrong type, not as a missing field. An empty `extensions` array is
// accepted and gives a filter without extensions.
std::expected<std::vector<platform::FileFilter>, std::string> read_filters(const json& options) {
  std::vector<platform::FileFilter> filters;
  const auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return std::unexpected(invalid_type(*it, "a sequence of filters"));
  for (const auto& item : *it) {
    if (!item.is_object()) return std::unexpected(invalid_type(item, "a filter object"));
    const auto name = item.find("name");
    if (name == item.end()) return std::unexpected(std::string("missing field `name`"));
    if (!name->is_string()) return std::unexpected(invalid_type(*name, "a string"));
    const auto extensions = item.find("extensions");
    if (extensions == item.end()) return std::unexpected(std::string("missing field `extensions`"));
    if (!extensions->is_array()) return std::unexpected(invalid_type(*extensions, "a sequence"));
    platform::FileFilter filter{.name = name->get<std::string>(), .extensions = {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return std::unexpected(invalid_type(extension, "a string"));
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

constexpr std::array<std::pair<std::string_view, PickerMode>, 4> kPickerModes{{
    {"document", PickerMode::Document},
    {"media", PickerMode::Media},
    {"image", PickerMode::Image},
    {"video", PickerMode::Video},
}};
constexpr std::array<std::pair<std::string_view, FileAccessMode>, 2> kFileAccessModes{{
    {"copy", FileAccessMode::Copy},
    {"scoped", FileAccessMode::Scoped},
}};

// Reads every member of `out` that `value` has, stopping at the first bad one.
template <class T>
std::expected<void, std::string> read_into(const json& value, std::string_view key,
                                           std::optional<T>& out) {
  // Takes the outer layer off: an error is passed on and leaves `out` as it was, while an absent
  // member overwrites `out` with nullopt.
  auto read = member<T>(value, key);
  if (!read) return std::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

}  // namespace

// Each set is accepted in just one of the two forms: "OkCustom" as a string lacks its caption and
// {"Ok": null} carries a value it has no use for, so both are errors. {"OkCancelCustom": ["Save",
// "Discard"]} gives that set with the captions Save and Discard, in this order.
std::expected<platform::MessageButtons, std::string> parse_buttons(const json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    const SetName* set = find_set(name);
    if (set == nullptr) return std::unexpected(unknown_set(name));
    if (set->captions != 0) {
      return std::unexpected(std::string("invalid type: unit variant, expected newtype variant"));
    }
    return platform::MessageButtons{.set = set->set, .captions = {}};
  }
  if (value.is_object()) {
    // This also turns away an empty object, for which begin() below would be the end iterator and
    // must not be read.
    if (value.size() != 1) {
      return std::unexpected(std::string("expected an object with exactly one member"));
    }
    // The member's key and value, from the object's own iterator: the proxy that items()
    // hands out would end with this statement.
    const auto member = value.begin();
    const std::string& name = member.key();
    const json& captions_json = member.value();
    const SetName* set = find_set(name);
    if (set == nullptr) return std::unexpected(unknown_set(name));
    if (set->captions == 0) {
      return std::unexpected(invalid_type(captions_json, "unit variant"));
    }
    auto captions = read_captions(*set, captions_json);
    if (!captions) return std::unexpected(std::move(captions.error()));
    return platform::MessageButtons{.set = set->set, .captions = std::move(*captions)};
  }
  return std::unexpected(invalid_type(value, "a button set"));
}

platform::MessageKind parse_kind(std::string_view kind) {
  std::string lower(kind);
  // The cast to unsigned char is required: std::tolower is undefined for a negative value, which a
  // non-ASCII byte can be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "warning") return platform::MessageKind::Warning;
  if (lower == "error") return platform::MessageKind::Error;
  return platform::MessageKind::Info;
}

// A custom caption is passed on unchanged, so a custom button labelled "Ok" reaches the page as
// the same text as a plain Ok. With no default label, a compiler can warn when a new answer is not
// handled.
std::string result_text(const platform::MessageDialogResult& result) {
  using Answer = platform::MessageDialogResult::Answer;
  switch (result.answer) {
    case Answer::Ok:
      return "Ok";
    case Answer::Yes:
      return "Yes";
    case Answer::No:
      return "No";
    case Answer::Custom:
      return result.caption;
    case Answer::Cancel:
      break;
  }
  return "Cancel";
}

std::expected<SaveOptions, std::string> parse_save_options(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "dialog options"));
  SaveOptions options;
  // The braces evaluate the three reads from left to right before the loop looks at the first, so
  // the error reported is the earliest in this list. `read` is a copy because the elements of an
  // initializer list are const and their errors could not be moved out.
  for (auto read : {read_into(value, "title", options.title),
                    read_into(value, "defaultPath", options.default_path),
                    read_into(value, "canCreateDirectories", options.can_create_directories)}) {
    if (!read) return std::unexpected(std::move(read.error()));
  }
  auto filters = read_filters(value);
  if (!filters) return std::unexpected(std::move(filters.error()));
  options.filters = std::move(*filters);
  return options;
}

// Since the shared members are read first, a bad `title` is reported ahead of a bad `multiple`. A
// value that is not an object is already refused by that first step.
std::expected<OpenOptions, std::string> parse_open_options(const json& value) {
  auto common = parse_save_options(value);
  if (!common) return std::unexpected(std::move(common.error()));
  OpenOptions options;
  // Assigns the base part alone; the members that belong to open keep their defaults until they
  // are read below.
  static_cast<SaveOptions&>(options) = std::move(*common);
  std::optional<bool> multiple;
  std::optional<bool> directory;
  std::optional<bool> recursive;
  for (auto read :
       {read_into(value, "multiple", multiple), read_into(value, "directory", directory),
        read_into(value, "recursive", recursive)}) {
    if (!read) return std::unexpected(std::move(read.error()));
  }
  // The flags go through optionals because read_into() fills those; here an absent or null flag
  // becomes false. The two modes below stay optional, so the caller can still tell that the page
  // chose none.
  options.multiple = multiple.value_or(false);
  options.directory = directory.value_or(false);
  options.recursive = recursive.value_or(false);
  auto picker = read_variant(value, "pickerMode", kPickerModes,
                             "one of `document`, `media`, `image`, `video`");
  if (!picker) return std::unexpected(std::move(picker.error()));
  options.picker_mode = *picker;
  auto access = read_variant(value, "fileAccessMode", kFileAccessModes, "`copy` or `scoped`");
  if (!access) return std::unexpected(std::move(access.error()));
  options.file_access_mode = *access;
  return options;
}

}  // namespace vellico::services::dialog
