/*
 * Reads the menu descriptions a page sends as JSON, and copies the host's menu tree into the
 * entries the platform layer shows. parse_options() is the centre of the reading side: it hands
 * the accelerator, predefined item, icon and children to their own parsers, and parse_children()
 * calls it again for nested items, so a menu is read by recursion and the first error ends it.
 * snapshot() walks the finished tree and records which node each token belongs to. The tables of
 * names are constant, and the caller's token map is the one thing changed from outside a function.
 */
#include "services/menu/menu_model.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "services/image/image_module.h"

namespace vellico::services::menu {
namespace {

using nlohmann::json;
using platform::PredefinedAction;

// Serves both directions, kind_name() and kind_from_name(), so a kind written into a reference can
// be read back. A kind missing here would be written as "MenuItem".
constexpr std::array<std::pair<ItemKind, std::string_view>, 6> kKindNames = {{
    {ItemKind::kMenu, "Menu"},
    {ItemKind::kMenuItem, "MenuItem"},
    {ItemKind::kPredefined, "Predefined"},
    {ItemKind::kSubmenu, "Submenu"},
    {ItemKind::kCheck, "Check"},
    {ItemKind::kIcon, "Icon"},
}};

struct PredefinedName {
  std::string_view name;
  PredefinedAction action;
  std::string_view text;
};
// `name` is matched in exact case by parse_predefined(), and `text` is the label predefined_text()
// finds by action. The separator has an empty label.
constexpr PredefinedName kPredefined[] = {
    {"Separator", PredefinedAction::kSeparator, ""},
    {"Copy", PredefinedAction::kCopy, "Copy"},
    {"Cut", PredefinedAction::kCut, "Cut"},
    {"Paste", PredefinedAction::kPaste, "Paste"},
    {"SelectAll", PredefinedAction::kSelectAll, "Select All"},
    {"Undo", PredefinedAction::kUndo, "Undo"},
    {"Redo", PredefinedAction::kRedo, "Redo"},
    {"Minimize", PredefinedAction::kMinimize, "Minimize"},
    {"Maximize", PredefinedAction::kMaximize, "Maximize"},
    {"Fullscreen", PredefinedAction::kFullscreen, "Toggle Full Screen"},
    {"CloseWindow", PredefinedAction::kCloseWindow, "Close Window"},
    {"Quit", PredefinedAction::kQuit, "Quit"},
    {"About", PredefinedAction::kAbout, "About"},
    {"Hide", PredefinedAction::kHide, "Hide"},
    {"HideOthers", PredefinedAction::kHideOthers, "Hide Others"},
    {"ShowAll", PredefinedAction::kShowAll, "Show All"},
    {"Services", PredefinedAction::kServices, "Services"},
    {"BringAllToFront", PredefinedAction::kBringAllToFront, "Bring All to Front"},
};

// Other spellings of the named keys, lower case, and the name they stand for.
constexpr std::pair<std::string_view, std::string_view> kKeyAliases[] = {
    {"return", "Enter"},   {"esc", "Escape"},       {"arrowup", "Up"}, {"arrowdown", "Down"},
    {"arrowleft", "Left"}, {"arrowright", "Right"}, {"+", "Plus"},     {"-", "Minus"},
    {"=", "Equal"},        {",", "Comma"},          {".", "Period"},   {"/", "Slash"},
    {"\\", "Backslash"},   {";", "Semicolon"},      {"'", "Quote"},    {"`", "Backquote"},
    {"[", "BracketLeft"},  {"]", "BracketRight"},   {"del", "Delete"}, {"ins", "Insert"},
    {"pgup", "PageUp"},    {"pgdown", "PageDown"},
};

// The spelling here is what key_name() returns, whatever case the page used. An alias returns its
// own second column directly, without passing through this list, so the two spellings have to
// agree.
constexpr std::string_view kNamedKeys[] = {
    "Enter",     "Escape",    "Space",  "Tab",       "Backspace",   "Delete",       "Insert",
    "Home",      "End",       "PageUp", "PageDown",  "Up",          "Down",         "Left",
    "Right",     "Plus",      "Minus",  "Equal",     "Comma",       "Period",       "Slash",
    "Backslash", "Semicolon", "Quote",  "Backquote", "BracketLeft", "BracketRight",
};

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower needs a value in the range of unsigned char; a negative char would be undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces and tabs only. Text made of nothing else gives an empty string, which
// parse_accelerator() reports as a missing key.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  // Both positions are inclusive, hence the + 1: in " S " first and last are both 1, which gives a
  // length of 1.
  return std::string(text.substr(first, last - first + 1));
}

// The key's canonical name, or nothing.
std::optional<std::string> key_name(std::string_view key) {
  const std::string low = lower(key);
  // Single letters and digits come first, so "f" alone is the letter F and does not reach the
  // function key test below.
  if (low.size() == 1 && std::isalnum(static_cast<unsigned char>(low[0]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(low[0]))));
  }
  // At most two digits get through, so std::stoi can neither fail nor overflow. "f5" and "f05"
  // both give "F5"; "f0" and "f25" look like function keys but are out of range and give nothing.
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f' &&
      std::all_of(low.begin() + 1, low.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(low.substr(1));
    if (n >= 1 && n <= 24) return fmt::format("F{}", n);
    return std::nullopt;
  }
  for (const auto& [alias, name] : kKeyAliases) {
    if (low == alias) return std::string(name);
  }
  for (const auto name : kNamedKeys) {
    if (low == lower(name)) return std::string(name);
  }
  return std::nullopt;
}

// A JSON integer that fits in 32 unsigned bits (a resource id, a pixel count).
std::optional<std::uint32_t> as_u32(const json& value) {
  // The JSON library stores integers as unsigned or signed depending on how the value was made, so
  // both forms are tested. A fraction such as 5.0 is neither and gives nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= UINT32_MAX) return static_cast<std::uint32_t>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= INT64_C(0xFFFFFFFF)) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// A success holding nullopt means absent or null; an error means the wrong type. A T other than
// std::string is read as a boolean.
template <class T>
std::expected<std::optional<T>, std::string> member(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return std::unexpected(fmt::format("`{}` must be a string", key));
    return std::optional<T>(it->template get<std::string>());
  } else {
    if (!it->is_boolean()) return std::unexpected(fmt::format("`{}` must be a boolean", key));
    return std::optional<T>(it->template get<bool>());
  }
}

// Null gives metadata with no field set, which is how a bare "About" is read. Unknown keys are
// ignored.
std::expected<platform::AboutMetadata, std::string> parse_about(const json& value) {
  platform::AboutMetadata about;
  if (value.is_null()) return about;
  if (!value.is_object())
    return std::unexpected(std::string("the About metadata must be an object"));
  // The pointers lead into `about`, so the loop fills its fields in place and a new text field
  // needs just one more row.
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"name", &about.name},           {"version", &about.version}, {"comments", &about.comments},
      {"copyright", &about.copyright}, {"website", &about.website},
  };
  for (const auto& [key, field] : texts) {
    auto text = member<std::string>(value, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  // A single element that is not a string refuses the whole list.
  if (const auto it = value.find("authors"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(std::string("`authors` must be a list of strings"));
    for (const auto& author : *it) {
      if (!author.is_string()) {
        return std::unexpected(std::string("`authors` must be a list of strings"));
      }
      about.authors.push_back(author.get<std::string>());
    }
  }
  return about;
}

}  // namespace

std::string_view kind_name(ItemKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "MenuItem";
}

std::optional<ItemKind> kind_from_name(std::string_view name) {
  for (const auto& [kind, text] : kKindNames) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

// [7, "Submenu"] gives resource 7 of kind Submenu. This checks the form alone: whether resource 7
// exists, or is of that kind, is not looked up here.
std::expected<ItemRef, std::string> parse_item_ref(const json& value) {
  // The order matters: the array and size tests come before the indexing, which must not go past
  // the end. Once the pair is accepted, as_u32() on its first element is known to hold a value,
  // and the last line relies on that.
  const bool pair =
      value.is_array() && value.size() == 2 && as_u32(value[0]) && value[1].is_string();
  if (!pair) {
    return std::unexpected(
        fmt::format("expected a pair of resource id and kind, got `{}`", value.dump()));
  }
  const auto kind = kind_from_name(value[1].get_ref<const std::string&>());
  if (!kind) {
    return std::unexpected(
        fmt::format("unknown menu item kind `{}`", value[1].get_ref<const std::string&>()));
  }
  return ItemRef{.rid = *as_u32(value[0]), .kind = *kind};
}

// Writes the form that parse_item_ref() reads, such as [7,"Submenu"].
json item_ref_json(bridge::ResourceId rid, ItemKind kind) {
  return json::array({rid, kind_name(kind)});
}

// The last part is the key and the parts before it are modifiers, in any order and letter case. A
// repeated modifier changes nothing, and a key alone, such as "F5", is valid.
std::expected<platform::Accelerator, std::string> parse_accelerator(std::string_view text) {
  platform::Accelerator accelerator;
  std::vector<std::string> parts;
  // "+" is a key of its own when it ends the text ("Ctrl++").
  std::string_view rest = text;
  while (!rest.empty()) {
    // Searching from position 1 keeps a "+" at the start of `rest` as part of a key. "Ctrl++"
    // first splits at position 4 into "Ctrl" and "+"; the second search finds nothing, so "+"
    // becomes the last part and key_name() turns it into "Plus".
    const auto plus = rest.find('+', 1);
    if (plus == std::string_view::npos) {
      parts.push_back(trim(rest));
      break;
    }
    parts.push_back(trim(rest.substr(0, plus)));
    rest.remove_prefix(plus + 1);
  }
  // Empty text yields no parts at all, and "Ctrl+ " yields a last part that is blank after
  // trimming. Testing for no parts first is what makes back() valid.
  if (parts.empty() || parts.back().empty()) {
    return std::unexpected(fmt::format("invalid accelerator `{}`: no key", text));
  }
  // Stops one short of the end, where the key is.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string modifier = lower(parts[i]);
    // The "cmd or ctrl" spellings set control here, while "cmd" and "command" alone set super.
    if (modifier == "ctrl" || modifier == "control" || modifier == "cmdorctrl" ||
        modifier == "commandorcontrol" || modifier == "cmdorcontrol" ||
        modifier == "commandorctrl") {
      accelerator.control = true;
    } else if (modifier == "shift") {
      accelerator.shift = true;
    } else if (modifier == "alt" || modifier == "option") {
      accelerator.alt = true;
    } else if (modifier == "super" || modifier == "meta" || modifier == "cmd" ||
               modifier == "command") {
      accelerator.super = true;
    } else {
      return std::unexpected(
          fmt::format("invalid accelerator `{}`: unknown modifier `{}`", text, parts[i]));
    }
  }
  auto key = key_name(parts.back());
  if (!key) {
    return std::unexpected(
        fmt::format("invalid accelerator `{}`: unknown key `{}`", text, parts.back()));
  }
  accelerator.key = std::move(*key);
  return accelerator;
}

// Accepts "Copy" or an object such as {"About": {"name": "Notes"}}. The member's value is read for
// About alone; for another action it is ignored.
std::expected<PredefinedItem, std::string> parse_predefined(const json& value) {
  std::string name;
  const json* metadata = nullptr;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    name = value.begin().key();
    // Points into `value`, so nothing is copied until the action is known to need it.
    metadata = &value.begin().value();
  } else {
    return std::unexpected(
        fmt::format("`item` must be a predefined item's name or an object of one member, got `{}`",
                    value.dump()));
  }
  const auto* found = std::find_if(std::begin(kPredefined), std::end(kPredefined),
                                   [&](const PredefinedName& p) { return p.name == name; });
  if (found == std::end(kPredefined)) {
    return std::unexpected(fmt::format("unknown predefined menu item `{}`", name));
  }
  PredefinedItem item{.action = found->action};
  if (found->action == PredefinedAction::kAbout) {
    // A default json() is null, so "About" as a plain string gets empty metadata and `about` is
    // set for an About item in either form.
    auto about = parse_about(metadata != nullptr ? *metadata : json());
    if (!about) return std::unexpected(about.error());
    item.about = std::move(*about);
  }
  return item;
}

// About metadata with the name "Notes" gives "About Notes"; without a name the table's plain
// "About" is used.
std::string predefined_text(const PredefinedItem& item) {
  if (item.action == PredefinedAction::kAbout && item.about && item.about->name) {
    return "About " + *item.about->name;
  }
  for (const auto& entry : kPredefined) {
    if (entry.action == item.action) return std::string(entry.text);
  }
  return {};
}

// Null gives a default IconArg, and a number is taken as a resource id without looking it up. A
// string, or an array, is no error at this point: it becomes a RefusedImage, so the caller can
// tell it from malformed input. An object needs `rgba` with both dimensions.
std::expected<IconArg, std::string> parse_icon(const json& value) {
  if (value.is_null()) return IconArg{};
  if (const auto rid = as_u32(value)) return IconArg{*rid};
  if (value.is_object() && value.contains("rgba")) {
    auto bytes = parse_rgba_bytes(value["rgba"]);
    if (!bytes) return std::unexpected(bytes.error());
    // contains() has to come first: operator[] on a const json object must not be called with a
    // key that is absent.
    const auto width = value.contains("width") ? as_u32(value["width"]) : std::nullopt;
    const auto height = value.contains("height") ? as_u32(value["height"]) : std::nullopt;
    if (!width || !height) {
      return std::unexpected(std::string("a raw image needs `width` and `height` in pixels"));
    }
    auto image = rgba_image(std::move(*bytes), *width, *height);
    if (!image) return std::unexpected(image.error());
    return IconArg{std::move(*image)};
  }
  // A path, or the bytes of an image file.
  if (value.is_string() || value.is_array()) return IconArg{RefusedImage{}};
  return std::unexpected(fmt::format("`{}` is no image", value.dump()));
}

// An object describes a new item and a pair refers to an existing one; a list may mix the two, and
// its order is kept.
std::expected<std::vector<ChildArg>, std::string> parse_children(const json& value) {
  if (!value.is_array()) return std::unexpected(std::string("`items` must be a list"));
  std::vector<ChildArg> children;
  for (const auto& entry : value) {
    if (entry.is_object()) {
      auto options = parse_options(entry);
      if (!options) return std::unexpected(options.error());
      // Nested options are held by pointer, since ItemOptions itself contains a list of children.
      children.emplace_back(std::make_shared<const ItemOptions>(std::move(*options)));
      continue;
    }
    auto ref = parse_item_ref(entry);
    if (!ref) return std::unexpected(ref.error());
    children.emplace_back(*ref);
  }
  return children;
}

// Null reads as no options at all. Members that are absent stay unset, which nested_kind() later
// relies on to choose the kind, and unknown keys are ignored.
std::expected<ItemOptions, std::string> parse_options(const json& value) {
  ItemOptions options;
  if (value.is_null()) return options;
  if (!value.is_object()) return std::unexpected(std::string("the options must be an object"));
  const std::pair<const char*, std::optional<std::string>*> texts[] = {{"id", &options.id},
                                                                       {"text", &options.text}};
  for (const auto& [key, field] : texts) {
    auto text = member<std::string>(value, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  const std::pair<const char*, std::optional<bool>*> flags[] = {{"enabled", &options.enabled},
                                                                {"checked", &options.checked}};
  for (const auto& [key, field] : flags) {
    auto flag = member<bool>(value, key);
    if (!flag) return std::unexpected(flag.error());
    *field = *flag;
  }
  auto accelerator = member<std::string>(value, "accelerator");
  if (!accelerator) return std::unexpected(accelerator.error());
  // The outer layer was checked above; this tests the inner optional, which is empty when the page
  // gave no accelerator.
  if (*accelerator) {
    auto parsed = parse_accelerator(**accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    options.accelerator = std::move(*parsed);
  }
  if (const auto it = value.find("item"); it != value.end() && !it->is_null()) {
    auto item = parse_predefined(*it);
    if (!item) return std::unexpected(item.error());
    options.item = std::move(*item);
  }
  // Null is let through here, unlike for the members around it: {"icon": null} sets the option to
  // an empty icon, while leaving the key out keeps it unset.
  if (const auto it = value.find("icon"); it != value.end()) {
    auto icon = parse_icon(*it);
    if (!icon) return std::unexpected(icon.error());
    options.icon = std::move(*icon);
  }
  if (const auto it = value.find("items"); it != value.end() && !it->is_null()) {
    auto children = parse_children(*it);
    if (!children) return std::unexpected(children.error());
    options.items = std::move(*children);
    // Tells an empty list from an absent one: {"items": []} is still a submenu, one without
    // children.
    options.has_items = true;
  }
  if (const auto it = value.find("handler"); it != value.end() && !it->is_null()) {
    auto id = bridge::parse_channel_id(*it);
    if (!id) return std::unexpected(id.error());
    options.handler = *id;
  }
  return options;
}

// The order decides when several members are present: options with both `items` and `icon` make a
// submenu. Presence is what counts for `checked`, so {"checked": false} makes an unticked check
// item and not a plain one.
ItemKind nested_kind(const ItemOptions& options) {
  if (options.item) return ItemKind::kPredefined;
  if (options.has_items) return ItemKind::kSubmenu;
  if (options.checked) return ItemKind::kCheck;
  if (options.icon) return ItemKind::kIcon;
  return ItemKind::kMenuItem;
}

// Compares addresses, not contents, and a node counts as containing itself. The search goes down
// through the children, so it needs a tree without cycles to come to an end.
bool contains(const MenuNode& node, const MenuNode& target) {
  if (&node == &target) return true;
  return std::any_of(node.children.begin(), node.children.end(),
                     [&](const auto& child) { return contains(*child, target); });
}

bool has_children(ItemKind kind) {
  return kind == ItemKind::kMenu || kind == ItemKind::kSubmenu;
}

bool has_text(ItemKind kind) {
  return kind != ItemKind::kMenu;
}

// A predefined item has text but no enabled state of its own here.
bool has_enabled(ItemKind kind) {
  return kind != ItemKind::kMenu && kind != ItemKind::kPredefined;
}

// Submenus and predefined items are left out along with the menu itself.
bool has_accelerator(ItemKind kind) {
  return kind == ItemKind::kMenuItem || kind == ItemKind::kCheck || kind == ItemKind::kIcon;
}

// Describes the children of `menu`, not `menu` itself, whose token is not recorded. The entries
// hold copies of the values, so a later change to the tree needs a new snapshot to show.
std::vector<platform::MenuEntry> snapshot(const MenuNode& menu, TokenMap& tokens) {
  using Type = platform::MenuEntry::Type;
  std::vector<platform::MenuEntry> entries;
  entries.reserve(menu.children.size());
  for (const auto& child : menu.children) {
    // Recorded for each kind of child, submenus included. Entries the map already holds under
    // other tokens stay, so a caller wanting a fresh map has to pass an empty one.
    tokens[child->token] = child;
    platform::MenuEntry entry{.token = child->token,
                              .text = child->text,
                              .enabled = child->enabled,
                              .checked = child->checked,
                              .accelerator = child->accelerator,
                              .icon = child->icon};
    switch (child->kind) {
      case ItemKind::kMenu:  // never a child; see the module's append
      case ItemKind::kMenuItem:
      case ItemKind::kIcon:
        entry.type = Type::kItem;
        break;
      case ItemKind::kCheck:
        entry.type = Type::kCheck;
        break;
      case ItemKind::kSubmenu:
        entry.type = Type::kSubmenu;
        // The same map goes down to each level: a menu with one item and one submenu of two items
        // gives 2 entries at the top and 4 tokens in the map.
        entry.children = snapshot(*child, tokens);
        break;
      case ItemKind::kPredefined:
        entry.type = Type::kPredefined;
        entry.predefined = child->predefined.action;
        entry.about = child->predefined.about;
        break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace vellico::services::menu
