// Native menus as the platform shows them: a snapshot of a menu tree, handed to a window as its
// menu bar or as a context menu. The core keeps the live tree and hands over a new snapshot
// whenever a shown menu changes; a click comes back as the clicked entry's token.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace vellico::platform {

// A keyboard shortcut. `key` is one of the names parse_accelerator (services/menu) produces:
// "A".."Z", "0".."9", "F1".."F24", or a named key ("Enter", "Escape", "Space", "Tab",
// "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left",
// "Right", "Plus", "Minus", "Equal", "Comma", "Period", "Slash", "Backslash", "Semicolon",
// "Quote", "Backquote", "BracketLeft", "BracketRight").
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Items whose action the platform carries out itself.
enum class PredefinedAction {
  kSeparator,
  kCopy,
  kCut,
  kPaste,
  kSelectAll,
  kUndo,
  kRedo,
  kMinimize,
  kMaximize,
  kFullscreen,
  kCloseWindow,
  kQuit,
  kAbout,
  // macOS application-menu items; other systems show nothing for them.
  kHide,
  kHideOthers,
  kShowAll,
  kServices,
  kBringAllToFront,
};

// The macOS application-menu items (Hide to Bring All to Front), which no other system shows.
[[nodiscard]] constexpr bool is_macos_application_item(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::kHide:
    case PredefinedAction::kHideOthers:
    case PredefinedAction::kShowAll:
    case PredefinedAction::kServices:
    case PredefinedAction::kBringAllToFront:
      return true;
    default:
      return false;
  }
}

// What the About item shows; every member is optional.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> website;
  std::vector<std::string> authors;
  bool operator==(const AboutMetadata&) const = default;
};

// One entry of a menu snapshot.
struct MenuEntry {
  enum class Type { kItem, kCheck, kSubmenu, kPredefined };
  Type type = Type::kItem;
  // Given back to MenuSpec::on_activate when the user clicks the entry.
  std::uint64_t token = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<RgbaImage> icon;
  PredefinedAction predefined = PredefinedAction::kSeparator;
  std::optional<AboutMetadata> about;
  std::vector<MenuEntry> children;  // kSubmenu only
};

// Runs on the UI thread when the user clicks an entry of type kItem or kCheck (a check entry
// has already toggled itself on the screen).
using MenuActivated = std::function<void(std::uint64_t token)>;

struct MenuSpec {
  std::vector<MenuEntry> items;
  MenuActivated on_activate;
};

}  // namespace vellico::platform
