/*
 * Turns a menu description into GTK 3 menu items, appended to a shell the caller owns, and acts on
 * their clicks. The entries are walked depth first; each submenu is filled by the same function
 * with the same callback, target and accelerator group. A click on an ordinary or check item
 * passes its token to the shared callback, while a predefined item acts directly on the target
 * window or web view. Click data is allocated per item and freed with its signal handler.
 * Everything here runs on the GTK thread.
 */
#include "platform/gtk/menu_gtk.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/ui_thread_gtk.h"

namespace vellico::platform::gtk {
namespace {

// Menu icons are drawn at the size GTK uses for them.
constexpr int kMenuIconPixels = 16;

// The GDK key names of the keys an Accelerator names by word.
constexpr std::pair<std::string_view, const char*> kKeyNames[] = {
    {"Enter", "Return"},
    {"Escape", "Escape"},
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Plus", "plus"},
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
};

// A single character is folded to lower case because GTK matches accelerators on the lower-case
// key, with Shift carried in the modifiers: "K" gives the key value of "k". Longer names go
// through the table first, so "Quote" becomes "apostrophe"; the rest must already be GDK names.
guint keyval_of(const std::string& key) {
  if (key.size() == 1) {
    return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(key[0])));
  }
  for (const auto& [name, gdk_name] : kKeyNames) {
    if (name == key) return gdk_keyval_from_name(gdk_name);
  }
  return gdk_keyval_from_name(key.c_str());  // F1 .. F24
}

// Alt is Mod1 in GDK's modifier mask. With control and shift set, the result is GDK_CONTROL_MASK |
// GDK_SHIFT_MASK; with no flag set it is 0, a bare key.
GdkModifierType modifiers_of(const Accelerator& accelerator) {
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// One item's click, handed to the snapshot's callback.
struct Activation {
  // Shared by the items of one fill_menu_shell call, submenus included, so the callback lives
  // until the last handler that uses it is gone.
  std::shared_ptr<MenuActivated> on_activate;
  std::uint64_t token = 0;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<Activation*>(data);
  // The callback may be empty; the click then does nothing.
  if (*activation->on_activate) (*activation->on_activate)(activation->token);
}

struct Predefined {
  PredefinedAction action;
  // Plain pointers to the window and web view, on which no reference is taken here: both must
  // still exist when the item is clicked.
  MenuTarget target;
  std::optional<AboutMetadata> about;
};

void show_about(GtkWindow* parent, const AboutMetadata& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* info = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(info, about.name->c_str());
  if (about.version) gtk_about_dialog_set_version(info, about.version->c_str());
  if (about.comments) gtk_about_dialog_set_comments(info, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(info, about.copyright->c_str());
  if (about.website) gtk_about_dialog_set_website(info, about.website->c_str());
  // GTK expects a null-terminated array and copies the strings, so borrowing them from `about` for
  // the length of the call is enough.
  if (!about.authors.empty()) {
    std::vector<const gchar*> authors;
    for (const auto& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(info, authors.data());
  }
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The dialog runs no nested loop, so its response is what destroys it; without this handler the
  // Close button would leave it open.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void on_predefined_activate(GtkMenuItem*, gpointer data) {
  const auto* item = static_cast<Predefined*>(data);
  GtkWindow* window = item->target.window;
  WebKitWebView* view = item->target.webview;
  const auto edit = [view](const char* command) {
    webkit_web_view_execute_editing_command(view, command);
  };
  switch (item->action) {
    case PredefinedAction::kCopy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedAction::kCut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedAction::kPaste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedAction::kSelectAll:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedAction::kUndo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedAction::kRedo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedAction::kMinimize:
      return gtk_window_iconify(window);
    case PredefinedAction::kMaximize:
      // One item serves both directions, so the window's present state picks the action.
      if (gtk_window_is_maximized(window) != FALSE) return gtk_window_unmaximize(window);
      return gtk_window_maximize(window);
    case PredefinedAction::kFullscreen: {
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
      // GTK 3 has no getter for fullscreen on GtkWindow, so the state is read from its GdkWindow.
      // A window not yet realized has none and counts as not fullscreen.
      const bool full = gdk_window != nullptr &&
                        (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) return gtk_window_unfullscreen(window);
      return gtk_window_fullscreen(window);
    }
    case PredefinedAction::kCloseWindow:
      // As the window manager's close button: the page's close listener may keep it.
      return gtk_window_close(window);
    case PredefinedAction::kQuit:
      // Ends the innermost main loop. When that is the one in GtkHost::run, run clears its windows
      // and returns its exit code, 0 unless a quit task set another.
      return gtk_main_quit();
    case PredefinedAction::kAbout:
      return show_about(window, item->about.value_or(AboutMetadata{}));
    // Separators are built in fill without this handler, so that case is not reached from a click.
    // The others have no action here.
    case PredefinedAction::kSeparator:
    case PredefinedAction::kHide:
    case PredefinedAction::kHideOthers:
    case PredefinedAction::kShowAll:
    case PredefinedAction::kServices:
    case PredefinedAction::kBringAllToFront:
      return;
  }
}

// macOS application-menu roles: not shown here.
bool shown_on_this_system(PredefinedAction action) {
  return !is_macos_application_item(action);
}

// The item's content: the text with its shortcut, after the icon if there is one. The text is
// no mnemonic: an underscore in the page's text is shown as it is.
GtkWidget* item_widget(const MenuEntry& entry, GtkAccelGroup* accelerators) {
  // The item is returned with a floating reference and still hidden, as are its contents: whoever
  // shows the menu has to show them too.
  GtkWidget* item =
      entry.type == MenuEntry::Type::kCheck ? gtk_check_menu_item_new() : gtk_menu_item_new();
  if (entry.type == MenuEntry::Type::kCheck) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
  }
  GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // Ties the label to the item, so that an accelerator added to the item below appears in the
  // label's text.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  // GdkPixbuf accepts no zero width or height, so an empty icon is treated as no icon.
  if (entry.icon && entry.icon->width > 0 && entry.icon->height > 0) {
    auto pixbuf = pixbuf_from_rgba(*entry.icon);
    // A 32 by 32 icon is reduced to 16 by 16; a 12 by 12 one keeps its size. The assignment
    // releases the full-size pixbuf.
    if (entry.icon->width > kMenuIconPixels || entry.icon->height > kMenuIconPixels) {
      pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(
          pixbuf.get(), kMenuIconPixels, kMenuIconPixels, GDK_INTERP_BILINEAR));
    }
    // A menu item holds a single child, so icon and label share a box in which the label takes the
    // remaining width.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  if (entry.accelerator) {
    const guint key = keyval_of(entry.accelerator->key);
    const GdkModifierType mods = modifiers_of(*entry.accelerator);
    // With a group, the shortcut emits the item's "activate" just as a click does. Without one,
    // the label only displays the keys, and pressing them does nothing through this item.
    if (accelerators != nullptr) {
      gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
    } else {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  return item;
}

void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
          const std::shared_ptr<MenuActivated>& on_activate, MenuTarget target,
          GtkAccelGroup* accelerators) {
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.type) {
      case MenuEntry::Type::kPredefined: {
        // `continue` moves on to the next entry, so the append after the switch is never reached
        // with a null item.
        if (!shown_on_this_system(entry.predefined)) continue;
        if (entry.predefined == PredefinedAction::kSeparator) {
          item = gtk_separator_menu_item_new();
          break;
        }
        item = item_widget(entry, accelerators);
        // The closure's notifier deletes the data when the handler goes away with its item, so the
        // pointer is valid for every click.
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_predefined_activate),
            new Predefined{.action = entry.predefined, .target = target, .about = entry.about},
            [](gpointer data, GClosure*) { delete static_cast<Predefined*>(data); },
            GConnectFlags{});
        break;
      }
      case MenuEntry::Type::kSubmenu: {
        item = item_widget(entry, accelerators);
        GtkWidget* submenu = gtk_menu_new();
        if (accelerators != nullptr) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        // The submenu's own item gets no click handler, so its token is not reported; only the
        // entries inside it are connected.
        fill(GTK_MENU_SHELL(submenu), entry.children, on_activate, target, accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        break;
      }
      case MenuEntry::Type::kItem:
      case MenuEntry::Type::kCheck:
        item = item_widget(entry, accelerators);
        // Connected after the check state was set: "activate" is the user's click only.
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_item_activate),
            new Activation{.on_activate = on_activate, .token = entry.token},
            [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
            GConnectFlags{});
        break;
    }
    // Takes the floating reference, so the shell owns the item from here on.
    gtk_menu_shell_append(shell, item);
  }
}

}  // namespace

void fill_menu_shell(GtkMenuShell* shell, const MenuSpec& menu, MenuTarget target,
                     GtkAccelGroup* accelerators) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  // The callback is copied once, and texts, icons and about data are copied as the items are
  // built, so `menu` may be destroyed after this returns. Items already in the shell stay ahead of
  // the new ones. A group passed in must also be added to a window before its shortcuts work.
  fill(shell, menu.items, std::make_shared<MenuActivated>(menu.on_activate), target, accelerators);
}

// Expects tightly packed RGBA rows, the layout decode_png produces: an image 20 pixels wide has a
// stride of 80 bytes. g_bytes_new copies the pixels, so the pixbuf does not depend on `image`.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  // The pixbuf holds its own reference to the bytes; this drops only the local one.
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace vellico::platform::gtk
