// The `menu` module: native menus built by the page. Menus and items live in the calling web
// view's resource table; a menu is shown as a window's menu bar (above the web view), as the
// application's menu (the menu bar of every window without one of its own) or as a context
// menu. A click on an item sends the item's id to the item's page channel.
#pragma once

#include <memory>

#include "bridge/module.h"
#include "bridge/pending_payloads.h"
#include "bridge/resources.h"
#include "platform/host.h"
#include "platform/menu.h"

namespace vellico::services {

struct MenuModuleDeps {
  // Outlives the module; every window call runs on its UI thread.
  platform::Host* host = nullptr;
  std::shared_ptr<bridge::Resources> resources;
  std::shared_ptr<bridge::PendingPayloads> pending;
  // What the About item of create_default's menu shows.
  platform::AboutMetadata about;
};

// The module's description.
//
// `create_default` makes the menu a GTK application shows in its menu bar: File (Close Window,
// Quit), Edit (Undo, Redo, Cut, Copy, Paste, Select All), View (Toggle Full Screen), Window
// (Minimize, Maximize, Close Window) and Help (About, with `about`).
[[nodiscard]] std::shared_ptr<bridge::Module> make_menu_module(MenuModuleDeps deps);

}  // namespace vellico::services
