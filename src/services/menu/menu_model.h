// The menu module's model: menus and items as the page describes them, read from the command
// arguments, and the tree the module keeps. Everything here is pure; menu_module.cc holds the
// commands, the resource tables and the platform.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/channel.h"
#include "bridge/resources.h"
#include "platform/menu.h"

namespace vellico::services::menu {

enum class ItemKind { kMenu, kMenuItem, kPredefined, kSubmenu, kCheck, kIcon };

// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon".
[[nodiscard]] std::string_view kind_name(ItemKind kind);
[[nodiscard]] std::optional<ItemKind> kind_from_name(std::string_view name);

// A menu or item the page refers to: its resource id and kind, sent as a [rid, kind] pair.
struct ItemRef {
  bridge::ResourceId rid = 0;
  ItemKind kind = ItemKind::kMenuItem;
};
[[nodiscard]] std::expected<ItemRef, std::string> parse_item_ref(const nlohmann::json& value);
[[nodiscard]] nlohmann::json item_ref_json(bridge::ResourceId rid, ItemKind kind);

// The page's shortcut text: modifiers and one key joined by "+", any case, as in
// "CmdOrCtrl+Shift+S". Modifiers: Ctrl/Control, CmdOrCtrl/CommandOrControl (Control here),
// Shift, Alt/Option, Super/Meta/Cmd/Command. Keys: letters, digits, F1 to F24, and the named
// keys of platform::Accelerator (with a few common spellings: Return, Esc, ArrowUp, "+", ...).
[[nodiscard]] std::expected<platform::Accelerator, std::string> parse_accelerator(
    std::string_view text);

// The `item` option of a Predefined item: a name ("Copy") or an object with one member named
// so ({"About": {...metadata}}).
struct PredefinedItem {
  platform::PredefinedAction action = platform::PredefinedAction::kSeparator;
  std::optional<platform::AboutMetadata> about;
};
[[nodiscard]] std::expected<PredefinedItem, std::string> parse_predefined(
    const nlohmann::json& value);
// The text a predefined item shows when the page gives none.
[[nodiscard]] std::string predefined_text(const PredefinedItem& item);

// An image argument: none (null), an image resource id, or raw RGBA pixels. Encoded bytes and
// paths are read as RefusedImage: the shell decodes no image files.
struct RefusedImage {};
using IconArg = std::variant<std::monostate, bridge::ResourceId, platform::RgbaImage, RefusedImage>;
[[nodiscard]] std::expected<IconArg, std::string> parse_icon(const nlohmann::json& value);

struct ItemOptions;
// One entry of an `items` list: an existing item, or the options of a new one.
using ChildArg = std::variant<ItemRef, std::shared_ptr<const ItemOptions>>;
[[nodiscard]] std::expected<std::vector<ChildArg>, std::string> parse_children(
    const nlohmann::json& value);

// The creation options (`options` of `plugin:menu|new`, or an option object in `items`). Types
// are checked here; what needs the resource table (children, image ids) is checked when the
// item is made.
struct ItemOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<platform::Accelerator> accelerator;
  std::optional<PredefinedItem> item;
  std::optional<IconArg> icon;
  std::vector<ChildArg> items;
  bool has_items = false;
  // The click handler of a nested option object (a channel id); the top level passes its own.
  std::optional<std::uint32_t> handler;
};
[[nodiscard]] std::expected<ItemOptions, std::string> parse_options(const nlohmann::json& value);

// The kind of an option object inside `items`, which carries none: Predefined with `item`,
// Submenu with `items`, Check with `checked`, Icon with `icon`, MenuItem otherwise.
[[nodiscard]] ItemKind nested_kind(const ItemOptions& options);

// A menu or item. The module's lock guards every member but the constant ones.
struct MenuNode {
  MenuNode(ItemKind node_kind, std::uint64_t node_token) : kind(node_kind), token(node_token) {}

  const ItemKind kind;
  // Identifies the node in a platform snapshot.
  const std::uint64_t token;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::optional<platform::RgbaImage> icon;
  PredefinedItem predefined;
  std::optional<bridge::Channel> handler;
  std::vector<std::shared_ptr<MenuNode>> children;
  // Where the page last received the node: its id in the creating web view's table.
  std::optional<bridge::ResourceId> rid;
};

// True when `node` is `target` or holds it at any depth.
[[nodiscard]] bool contains(const MenuNode& node, const MenuNode& target);

// Which commands a kind answers.
[[nodiscard]] bool has_children(ItemKind kind);     // Menu, Submenu
[[nodiscard]] bool has_text(ItemKind kind);         // all but Menu
[[nodiscard]] bool has_enabled(ItemKind kind);      // MenuItem, Submenu, Check, Icon
[[nodiscard]] bool has_accelerator(ItemKind kind);  // MenuItem, Check, Icon

// The snapshot of a Menu or Submenu's children for the platform; `tokens` receives every
// node in it by token, for the click that comes back.
using TokenMap = std::map<std::uint64_t, std::weak_ptr<MenuNode>>;
[[nodiscard]] std::vector<platform::MenuEntry> snapshot(const MenuNode& menu, TokenMap& tokens);

}  // namespace vellico::services::menu
