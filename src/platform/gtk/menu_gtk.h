// GTK menus built from the core's menu snapshots: menu bars, context menus, and the actions of
// the predefined items. UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/menu.h"

namespace vellico::platform::gtk {

// What the predefined items act on: the window showing the menu and its web view. Both outlive
// the menu, which is destroyed with the window.
struct MenuTarget {
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
};

// Appends `menu`'s entries to `shell` (a GtkMenuBar or a GtkMenu). Shortcuts are shown, and
// work, through `accelerators` when it is given; without it they are only shown.
void fill_menu_shell(GtkMenuShell* shell, const MenuSpec& menu, MenuTarget target,
                     GtkAccelGroup* accelerators);

// A pixbuf holding a copy of `image`'s pixels.
[[nodiscard]] GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image);

}  // namespace vellico::platform::gtk
