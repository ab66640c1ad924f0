/*
 * Shows a web view in a GTK 3 top-level window and turns GTK and WebKit signals into events for
 * the host. Handlers get their object back from the user-data pointer, so they are disconnected
 * before that object goes away. GTK works in logical pixels; sizes and positions are multiplied by
 * the integer scale factor on the way out. The window creates the menu bar, and the web view holds
 * a plain pointer to it for working out its bounds, so both pointers are cleared together. Closing
 * by the user is reported as events, while teardown by the host is silent.
 */
#include "platform/gtk/window_gtk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/menu_gtk.h"
#include "platform/gtk/message_relay_gtk.h"
#include "platform/gtk/ui_thread_gtk.h"

namespace vellico::platform::gtk {
namespace {

// The page may never open a second window or web view: `window.open()` and target=_blank
// links arrive here, and returning NULL refuses them.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Geolocation, notifications, camera and microphone: nothing in the shell grants them.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Rounds to the nearest whole logical pixel, since the cast alone would cut off the fraction:
// 800.4 gives 800 and 800.5 gives 801. The scale factor plays no part here, as GTK applies it
// itself.
int to_pixels(double logical) {
  return static_cast<int>(logical + 0.5);
}

// Negative lengths count as 0 before the cast to unsigned, which would turn them into huge
// numbers. GtkWebView::bounds relies on this when the menu bar is taller than the window: 10 - 28
// = -18 gives 0.
PhysicalSize physical_size(int width, int height, int scale) {
  return {.width = static_cast<std::uint32_t>(std::max(width, 0) * scale),
          .height = static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

// GTK 3 has no system colour-scheme signal: a dark theme shows as the application's dark
// preference or a theme named "...-dark" (Adwaita-dark, for one) or "...:dark" (the variant
// syntax of GTK_THEME, which overrides the setting's theme name).
Theme current_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  // An empty GTK_THEME counts as unset. The value is copied because `name` is released with g_free
  // below, and the environment's string is not ours to free.
  if (const gchar* forced = g_getenv("GTK_THEME"); forced != nullptr && forced[0] != '\0') {
    g_free(name);
    name = g_strdup(forced);
  }
  bool dark = prefer_dark != FALSE;
  if (name != nullptr) {
    gchar* lower = g_ascii_strdown(name, -1);
    // Only the end of the lower-cased name counts: "Adwaita:dark" and "Foo-Dark" are dark,
    // "Foo-Darker" is not. The preference alone is enough, whatever the name says.
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    g_free(name);
  }
  return dark ? Theme::kDark : Theme::kLight;
}

PhysicalRect physical_rect(const GdkRectangle& rect, int scale) {
  return {.position = {.x = rect.x * scale, .y = rect.y * scale},
          .size = physical_size(rect.width, rect.height, scale)};
}

}  // namespace

// GDK gives both rectangles in logical pixels, so position and size are scaled: a monitor reported
// as 1920x1080 at scale 2 is recorded as 3840x2160. The name stays at its default when GDK knows
// no model.
Monitor monitor_record(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor record{.area = physical_rect(area, scale),
                 .work_area = physical_rect(work, scale),
                 .scale_factor = static_cast<double>(scale)};
  // X11 names the RandR output ("HDMI-1") as the model; other backends the product.
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr) record.name = model;
  return record;
}

// The content manager is filled before the view exists: the relay first, then the user scripts, so
// they are in place before a page can load. The view takes its context and content manager as
// construction properties, which cannot be changed afterwards.
GtkWebView::GtkWebView(WebKitWebContext* context, const WebViewOptions& options,
                       PageMessageSink on_message, NavigationFilter take_navigation)
    : label_(options.label),
      on_message_(std::move(on_message)),
      take_navigation_(std::move(take_navigation)) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // A constructor has no return value, so the outcome is kept in a member. When it is false, no
  // page may be loaded in this view.
  message_channel_ready_ = install_message_relay(content_.get());
  g_signal_connect(content_.get(), kRelaySignal, G_CALLBACK(&GtkWebView::on_script_message), this);

  for (const auto& script : options.user_scripts) {
    add_top_frame_script(content_.get(), script.source, nullptr);
  }
  // A new widget carries a floating reference. Sinking it makes this object an owner, so the view
  // stays valid after the window's box has been destroyed.
  view_ = GObjectPtr<WebKitWebView>::ref_sink(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content_.get(), nullptr)));

  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());

  g_signal_connect(view_.get(), "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(view_.get(), "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&GtkWebView::on_decide_policy), this);
}

// WebKit or a container may hold references that keep these two objects alive a little longer.
// Their handlers carry a raw `this`, so they must go before the memory does.
GtkWebView::~GtkWebView() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

// A link or script that sends the page to a mailto: or tel: URL would otherwise replace it with
// WebKit's error page. Such navigations (and target=_blank ones, which the `create` handler
// refuses anyway) go to the filter, which takes the ones the web view cannot load.
gboolean GtkWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto* webview = static_cast<GtkWebView*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // FALSE leaves the decision to WebKit's default handling, here for responses, and below when
    // there is no filter or the filter declines the URL.
    return FALSE;
  }
  if (!webview->take_navigation_) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || !webview->take_navigation_(uri)) return FALSE;
  // The filter has taken the URL, for example a mailto: link, so the page stays where it is. TRUE
  // ends the signal and keeps the default handler from deciding again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) {
  auto* webview = static_cast<GtkWebView*>(self);
  if (!webview->on_message_) return;
  // Values that are not strings, or hold no line feed, are dropped without a reply.
  if (auto message = relayed_message(result)) {
    webview->on_message_(std::move(message->url), std::move(message->text));
  }
}

void GtkWebView::navigate(std::string_view url) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  // WebKit wants a C string and a string_view need not end in NUL, hence the temporary copy.
  webkit_web_view_load_uri(view_.get(), std::string(url).c_str());
}

void GtkWebView::evaluate_script(std::string_view script) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  // The length goes along with the pointer, so the script needs no NUL at its end. Without a
  // callback, neither its result nor its errors are reported.
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The callback is moved to the heap because the script finishes after this function has returned.
// The raw pointer travels as user data until the completion lambda takes it back into a
// unique_ptr, which deletes it after the call.
void GtkWebView::evaluate_script_for_string(std::string_view script, StringResult done) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  // GIO calls the callback exactly once, also when the web view is destroyed first.
  auto* pending = new StringResult(std::move(done));
  webkit_web_view_evaluate_javascript(
      view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<StringResult> finish(static_cast<StringResult*>(data));
        GError* error = nullptr;
        const auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
        std::optional<std::string> text;
        // `done` is called on failure as well, with nothing. A script that throws and one that
        // yields a non-string, such as the number 42, look the same to the caller.
        if (value && jsc_value_is_string(value.get())) {
          gchar* chars = jsc_value_to_string(value.get());
          text = chars;
          g_free(chars);
        }
        g_clear_error(&error);
        (*finish)(std::move(text));
      },
      pending);
}

std::string GtkWebView::url() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  const gchar* uri = webkit_web_view_get_uri(view_.get());
  return uri != nullptr ? uri : "";
}

PhysicalRect GtkWebView::bounds() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  GtkWidget* widget = GTK_WIDGET(view_.get());
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  // While the view is not inside a window there is no layout to work from, so its own allocated
  // size is used and the position stays at zero.
  if (!GTK_IS_WINDOW(toplevel)) {
    return {.size = physical_size(gtk_widget_get_allocated_width(widget),
                                  gtk_widget_get_allocated_height(widget), scale)};
  }
  // From the layout rather than the allocations: those lag behind until GTK's next layout
  // pass, so a query right after a menu bar came or went would answer the old bounds. The web
  // view fills the client area below the menu bar, which gets its natural height.
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(toplevel), &width, &height);
  int bar = 0;
  if (menu_bar_ != nullptr && gtk_widget_get_visible(menu_bar_)) {
    gtk_widget_get_preferred_height(menu_bar_, nullptr, &bar);
  }
  // With a window of 800x600, a menu bar 28 high and scale 2, the view is at (0, 56) and measures
  // 1600x1144. A hidden bar takes no height.
  return {.position = {.x = 0, .y = bar * scale},
          .size = physical_size(width, height - bar, scale)};
}

// The web view is built first, as a member, and then placed in the window. Handlers are connected
// before the window is first shown, so its first events are not missed. A window created with
// `visible` false stays hidden until show().
GtkNativeWindow::GtkNativeWindow(WebKitWebContext* context, const WindowOptions& options,
                                 const WebViewOptions& webview, PageMessageSink on_message,
                                 NavigationFilter take_navigation, WindowEventSink on_event,
                                 std::function<void()> on_destroyed)
    : label_(options.label),
      webview_(context, webview, std::move(on_message), std::move(take_navigation)),
      on_event_(std::move(on_event)),
      on_destroyed_(std::move(on_destroyed)),
      always_on_top_(options.always_on_top) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, to_pixels(options.width), to_pixels(options.height));
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_accept_focus(window, options.focus);

  GdkGeometry hints{};
  int mask = 0;
  // GTK takes limits in pairs, so a missing half gets a value that does not restrict: 0 for a
  // minimum, G_MAXINT for a maximum. With only max_width 800 given, the limit is 800 by G_MAXINT.
  // The mask tells GTK which pairs are filled in; the others are ignored.
  if (options.min_width || options.min_height) {
    hints.min_width = to_pixels(options.min_width.value_or(0));
    hints.min_height = to_pixels(options.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_width || options.max_height) {
    hints.max_width = options.max_width ? to_pixels(*options.max_width) : G_MAXINT;
    hints.max_height = options.max_height ? to_pixels(*options.max_height) : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  // Centring wins over a given position, and a position counts only when both coordinates are
  // there. Otherwise the window manager chooses.
  if (options.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (options.x && options.y) {
    gtk_window_move(window, to_pixels(*options.x), to_pixels(*options.y));
  }

  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    gtk_window_set_icon(window, pixbuf_from_rgba(*options.icon).get());
  }

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end and told to expand, the view fills what is left over. A menu bar that
  // comes later is packed from the start and so lands above it without reordering.
  gtk_box_pack_end(GTK_BOX(box_), webview_.widget(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  g_signal_connect(webview_.native(), "load-changed", G_CALLBACK(on_load_changed), this);
  // Runs before WebKit's own handler, which passes every press on to the page.
  g_signal_connect(webview_.native(), "button-press-event", G_CALLBACK(on_button_press), this);
  // The settings object is shared and is not owned by the window. The reference keeps it valid
  // until the handlers are disconnected, and the theme read here is what on_theme_changed compares
  // the first change with.
  settings_ = GObjectPtr<GtkSettings>::ref(gtk_widget_get_settings(window_));
  if (settings_) {
    theme_ = current_theme(settings_.get());
    g_signal_connect(settings_.get(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);
    g_signal_connect(settings_.get(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme_changed), this);
  }

  // Asked for before the window is shown, so that it comes up in this state.
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
  if (options.visible) gtk_widget_show_all(window_);
}

GtkNativeWindow::~GtkNativeWindow() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  // Torn down by the host, not by the user: no events.
  GtkWidget* window = window_;
  // The pointer was copied first because this call clears window_. With the handlers gone,
  // destroying the widget does not lead back into on_destroy. The copy is null when the user has
  // closed the window already, and then there is nothing left to destroy.
  disconnect_signals();
  if (window != nullptr) gtk_widget_destroy(window);
}

// Cuts the ties between this object and the widgets, from on_destroy or from the destructor,
// whichever comes first. A second call does no harm, since window_ and settings_ are then empty.
// The web view is still valid here even if its window is gone, because webview_ owns a reference.
void GtkNativeWindow::disconnect_signals() {
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  // Destroyed with the window.
  menu_bar_ = nullptr;
  popup_ = nullptr;
  webview_.set_menu_bar(nullptr);
  g_signal_handlers_disconnect_by_data(webview_.native(), this);
  window_ = nullptr;
  if (settings_) {
    g_signal_handlers_disconnect_by_data(settings_.get(), this);
    settings_.reset();
  }
}

// Without a sink the answer is to proceed, so a close request then goes through.
WindowEventReply GtkNativeWindow::report(const WindowEvent& event) {
  return on_event_ ? on_event_(event) : WindowEventReply::kProceed;
}

// After the window is gone, 1 leaves values unscaled.
int GtkNativeWindow::scale() const {
  return window_ != nullptr ? gtk_widget_get_scale_factor(window_) : 1;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  // Disconnecting comes first, so window_ is already null while the two callbacks run. The host
  // hears of the event before on_destroyed_, which comes last: no member is used after it returns.
  window->disconnect_signals();
  window->report(window_event::Destroyed{});
  if (window->on_destroyed_) window->on_destroyed_();
}

gboolean GtkNativeWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  const int scale = window->scale();
  // For a top-level window GDK gives the position in root-window coordinates.
  const PhysicalPosition position{.x = event->x * scale, .y = event->y * scale};
  const PhysicalSize size = physical_size(event->width, event->height, scale);
  // GTK sends one signal for moves and resizes alike. Comparing with the last known values splits
  // it into the events that apply, and a repeat with the same numbers reports nothing. The new
  // value is stored before the sink runs.
  if (window->position_ != position) {
    window->position_ = position;
    window->report(window_event::Moved{position});
  }
  if (window->size_ != size) {
    window->size_ = size;
    window->report(window_event::Resized{size});
  }
  return FALSE;  // GTK's own handling goes on
}

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  // TRUE keeps the window: the page has a listener and decides.
  return window->report(window_event::CloseRequested{}) == WindowEventReply::kPreventClose;
}

void GtkNativeWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  window->report(window_event::Focused{gtk_window_is_active(GTK_WINDOW(window->window_)) != FALSE});
}

// The physical size can change while the logical one stays the same: 800x600 going from scale 1 to
// 2 is reported as 1600x1200. size_ is not updated here, so the next configure event may report
// Resized with the same size.
void GtkNativeWindow::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  const int scale = window->scale();
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window->window_), &width, &height);
  window->report(window_event::ScaleFactorChanged{.scale_factor = static_cast<double>(scale),
                                                  .size = physical_size(width, height, scale)});
}

void GtkNativeWindow::on_theme_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  const Theme theme = current_theme(window->settings_.get());
  // Either of two settings leads here, and a change of one need not change the result: going from
  // one light theme to another reports nothing.
  if (theme == window->theme_) return;
  window->theme_ = theme;
  window->report(window_event::ThemeChanged{theme});
}

// Committed is the point at which the new document replaces the old one. The started and
// redirected stages before it can still fail with the old page in place, so they are passed over.
void GtkNativeWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  // WebKit reports no load for a navigation within the document.
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  static_cast<GtkNativeWindow*>(self)->report(window_event::DocumentCommitted{});
}

gboolean GtkNativeWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  // GTK frees the event after the handlers have run, so popup_menu gets a copy to use later.
  // Presses of other buttons and double-click events are kept here too, whereas the record below
  // is for start_dragging and takes plain primary presses only.
  window->last_press_event_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    window->last_press_ = Press{.button = event->button,
                                .x_root = event->x_root,
                                .y_root = event->y_root,
                                .time = event->time};
  }
  return FALSE;  // the page gets the press as well
}

void GtkNativeWindow::set_title(std::string_view title) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
}

void GtkNativeWindow::show() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  gtk_widget_show_all(window_);
}

void GtkNativeWindow::minimize() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkNativeWindow::toggle_maximize() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  if (is_maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

bool GtkNativeWindow::is_maximized() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

void GtkNativeWindow::close() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  gtk_window_close(GTK_WINDOW(window_));
}

bool GtkNativeWindow::start_dragging() {
  VELLICO_DCHECK_GTK_UI_THREAD();
  // There is no GdkWindow before the window is realized, and without a recorded press there is
  // nothing to start the move from. Both cases answer false, like a button that is no longer down.
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!last_press_ || gdk_window == nullptr) return false;
  // The page asks on its mousedown, but the request arrives later: by then a quick click may
  // be over, and a move started now would stick to the pointer with no button to end it.
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  GdkModifierType buttons{};
  // Asks for the button state at this moment; the recorded press only tells how the click began.
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) return false;
  const Press press = *last_press_;
  // The move starts from where and when the button went down, in root coordinates, and not from
  // where the pointer is by now. Fractions are cut off: 120.7 becomes 120.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
  return true;
}

std::string GtkNativeWindow::title() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  const gchar* title = gtk_window_get_title(GTK_WINDOW(window_));
  return title != nullptr ? title : "";
}

WindowGeometry GtkNativeWindow::geometry() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  const int scale = this->scale();
  GtkWindow* window = GTK_WINDOW(window_);
  GdkRectangle inner{};
  gtk_window_get_size(window, &inner.width, &inner.height);
  GdkRectangle outer{};
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_); gdk_window != nullptr) {
    // Root coordinates, whatever frame the window manager put around the window.
    gdk_window_get_origin(gdk_window, &inner.x, &inner.y);
    gdk_window_get_frame_extents(gdk_window, &outer);
  } else {
    // Before the window is realized there is no frame to measure, so the outer rectangle equals
    // the inner one.
    gtk_window_get_position(window, &inner.x, &inner.y);
    outer = inner;
  }
  return {.inner = physical_rect(inner, scale),
          .outer = physical_rect(outer, scale),
          .scale_factor = static_cast<double>(scale)};
}

WindowState GtkNativeWindow::state() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  GtkWindow* window = GTK_WINDOW(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // An unrealized window has no state flags, so it reads as neither fullscreen, minimised nor
  // maximised. For always_on_top the option given at creation also counts, even if the flag is not
  // set.
  const GdkWindowState flags =
      gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  const bool resizable = gtk_window_get_resizable(window) != FALSE;
  return {
      .fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0,
      .minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0,
      .maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0,
      .focused = gtk_window_is_active(window) != FALSE,
      .decorated = gtk_window_get_decorated(window) != FALSE,
      .resizable = resizable,
      // GTK has no setting of its own for these: a resizable window can be maximised, and
      // every window minimised.
      .maximizable = resizable,
      .minimizable = true,
      .closable = gtk_window_get_deletable(window) != FALSE,
      .visible = gtk_widget_get_visible(window_) != FALSE,
      .enabled = gtk_widget_get_sensitive(window_) != FALSE,
      .always_on_top = always_on_top_ || (flags & GDK_WINDOW_STATE_ABOVE) != 0,
  };
}

std::optional<Monitor> GtkNativeWindow::current_monitor() const {
  VELLICO_DCHECK_GTK_UI_THREAD();
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // No monitor can be named before the window is realized, nor when GDK finds none for it.
  if (gdk_window == nullptr) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (monitor == nullptr) return std::nullopt;
  return monitor_record(monitor);
}

// Replaces the whole bar; without a menu it only removes the old one. The bar's pointer is cleared
// in the web view too, which would otherwise measure a destroyed widget. The accelerator group
// hangs on the window and not on the bar, so it has to be removed separately, or the old shortcuts
// would go on working.
void GtkNativeWindow::set_menu_bar(std::optional<MenuSpec> menu) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  if (window_ == nullptr) return;
  if (menu_bar_ != nullptr) {
    gtk_widget_destroy(menu_bar_);
    menu_bar_ = nullptr;
    webview_.set_menu_bar(nullptr);
  }
  if (accelerators_) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_.get());
    accelerators_.reset();
  }
  if (!menu) return;
  accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_.get());
  menu_bar_ = gtk_menu_bar_new();
  fill_menu_shell(GTK_MENU_SHELL(menu_bar_), *menu,
                  {.window = GTK_WINDOW(window_), .webview = webview_.native()},
                  accelerators_.get());
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
  // Told last, once the bar is visible, as a hidden one would not count in bounds().
  webview_.set_menu_bar(menu_bar_);
}

void GtkNativeWindow::popup_menu(MenuSpec menu, std::optional<PhysicalPosition> at) {
  VELLICO_DCHECK_GTK_UI_THREAD();
  GdkWindow* gdk_window = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
  if (gdk_window == nullptr) return;
  // A popup that was closed stays alive until here or until the window goes, so at most one exists
  // at a time.
  if (popup_ != nullptr) gtk_widget_destroy(popup_);
  popup_ = gtk_menu_new();
  fill_menu_shell(GTK_MENU_SHELL(popup_), menu,
                  {.window = GTK_WINDOW(window_), .webview = webview_.native()}, nullptr);
  // Destroyed with the window, or by the next popup.
  gtk_menu_attach_to_widget(GTK_MENU(popup_), window_, nullptr);
  gtk_widget_show_all(popup_);

  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  // With the north-west gravity on both sides, the menu's top left corner is put on this one-pixel
  // square. A given position is physical and is divided back to logical pixels: (301, 200) at
  // scale 2 becomes (150, 100). Without one, the pointer's place in the window is used.
  GdkRectangle rect{.x = 0, .y = 0, .width = 1, .height = 1};
  if (at) {
    const int scale = this->scale();
    rect.x = at->x / scale;
    rect.y = at->y / scale;
  } else {
    gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
  }
  // Without a trigger event GTK may fail to grab the pointer, and the menu would not take
  // clicks: the last press stands in, or a press made up now when there was none.
  std::unique_ptr<GdkEvent, EventFree> trigger;
  if (last_press_event_) {
    trigger.reset(gdk_event_copy(last_press_event_.get()));
  } else {
    trigger.reset(gdk_event_new(GDK_BUTTON_PRESS));
    // Freeing the event also releases its window, so the event needs a reference of its own.
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk_window));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger.get(), pointer);
  }
  gtk_menu_popup_at_rect(GTK_MENU(popup_), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger.get());
}

}  // namespace vellico::platform::gtk
