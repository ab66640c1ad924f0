// The GTK window with its WebKitWebView. Every member function runs on the UI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/window.h"

namespace vellico::platform::gtk {

// What a page posted through `window.ipc`: the posting document's URL and the text.
using PageMessageSink = std::function<void(std::string document_url, std::string text)>;

// Offered every navigation the page starts; returns true when it takes the URL elsewhere (a
// scheme the web view cannot load), and the web view then cancels the navigation.
using NavigationFilter = std::function<bool(std::string_view url)>;

class GtkWebView final : public WebView {
 public:
  GtkWebView(WebKitWebContext* context, const WebViewOptions& options, PageMessageSink on_message,
             NavigationFilter take_navigation);
  ~GtkWebView() override;

  const std::string& label() const override { return label_; }
  void navigate(std::string_view url) override;
  void evaluate_script(std::string_view script) override;
  void evaluate_script_for_string(std::string_view script, StringResult done) override;
  std::string url() const override;
  PhysicalRect bounds() const override;

  GtkWidget* widget() { return GTK_WIDGET(view_.get()); }
  // False when the message channel could not be set up; the web view must not be used then.
  bool message_channel_ready() const { return message_channel_ready_; }
  WebKitWebView* native() const { return view_.get(); }

 private:
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  std::string label_;
  PageMessageSink on_message_;
  bool message_channel_ready_ = false;
  NavigationFilter take_navigation_;
  GObjectPtr<WebKitUserContentManager> content_;
  // Our own reference, besides the one of the GtkWindow it is packed into.
  GObjectPtr<WebKitWebView> view_;
};

// The window's events as the core receives them; the reply matters only for a close request.
using WindowEventSink = std::function<WindowEventReply(const WindowEvent& event)>;

class GtkNativeWindow final : public Window {
 public:
  // `on_event` receives the window's events, Destroyed last; `on_destroyed` runs after it, on
  // the UI thread, when the native window is gone.
  GtkNativeWindow(WebKitWebContext* context, const WindowOptions& options,
                  const WebViewOptions& webview, PageMessageSink on_message,
                  NavigationFilter take_navigation, WindowEventSink on_event,
                  std::function<void()> on_destroyed);
  ~GtkNativeWindow() override;

  const std::string& label() const override { return label_; }
  WebView& webview() override { return webview_; }
  const GtkWebView& gtk_webview() const { return webview_; }
  // The toplevel, for dialogs made transient for it; null once the native window is gone.
  GtkWindow* native_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }
  void set_title(std::string_view title) override;
  void show() override;
  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() const override;
  void close() override;
  bool start_dragging() override;
  std::string title() const override;
  WindowGeometry geometry() const override;
  WindowState state() const override;
  Theme theme() const override { return theme_; }
  std::optional<Monitor> current_monitor() const override;

 private:
  // The press a system move starts from (root coordinates, logical pixels).
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  };

  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_active_changed(GObject* object, GParamSpec* spec, gpointer self);
  static void on_scale_changed(GObject* object, GParamSpec* spec, gpointer self);
  static void on_theme_changed(GObject* object, GParamSpec* spec, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer self);

  WindowEventReply report(const WindowEvent& event);
  [[nodiscard]] int scale() const;
  void disconnect_signals();

  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWebView webview_;
  WindowEventSink on_event_;
  std::function<void()> on_destroyed_;
  // GTK's global settings, watched for theme changes; the handlers go with the window.
  GObjectPtr<GtkSettings> settings_;
  // The last reported geometry and theme: configure events repeat unchanged values.
  std::optional<PhysicalSize> size_;
  std::optional<PhysicalPosition> position_;
  Theme theme_ = Theme::kLight;
  bool always_on_top_ = false;
  std::optional<Press> last_press_;
};

// The monitor record of `monitor`, in physical pixels.
[[nodiscard]] Monitor monitor_record(GdkMonitor* monitor);

}  // namespace vellico::platform::gtk
