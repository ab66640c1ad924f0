// The Linux host: GTK's main loop on the UI thread, one WebKit web context for every web view.
#include <fmt/core.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/gtk/dialogs_gtk.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/scheme_gtk.h"
#include "platform/gtk/ui_thread_gtk.h"
#include "platform/gtk/window_gtk.h"
#include "platform/host.h"
#include "platform/window_table.h"
#include "platform/system.h"

namespace vellico::platform {
namespace gtk {
namespace {

constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Schemes WebKit loads by itself; a main-frame navigation to any other scheme that is not one
// of the host's registered schemes goes to the external URL handler. javascript: URLs run in
// the page and are no navigation to take away.
constexpr std::string_view kLoadableSchemes[] = {"http", "https", "about",      "data",
                                                 "blob", "file",  "javascript", "resource"};

// The web-content sandbox needs bubblewrap, and xdg-dbus-proxy when a session bus exists;
// WebKit aborts the process when it is enabled without them. Returns why it cannot be used.
std::string sandbox_unavailable_reason() {
  if (access(kBubblewrap, X_OK) != 0) return fmt::format("{} is missing", kBubblewrap);
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus != nullptr && bus[0] != '\0' && access(kDbusProxy, X_OK) != 0) {
    return fmt::format("a session bus exists and {} is missing", kDbusProxy);
  }
  return {};
}

class GtkHost final : public Host {
 public:
  explicit GtkHost(GObjectPtr<WebKitWebContext> context)
      : context_(std::move(context)), dialogs_([this](std::string_view label) -> GtkWindow* {
          auto it = windows_.find(label);
          return it != windows_.end() ? it->second->native_window() : nullptr;
        }) {}

  ~GtkHost() override { windows_.clear(); }

  int run(std::move_only_function<void()> on_ready) override {
    set_ui_thread();
    on_ready_ = std::move(on_ready);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          auto* host = static_cast<GtkHost*>(self);
          if (auto ready = std::move(host->on_ready_)) ready();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    windows_.clear();
    return exit_code_;
  }

  void post(UiTask task) override {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      schedule = !drain_scheduled_;
      drain_scheduled_ = true;
    }
    // One idle source drains the whole queue in order; a new one is added only when none is
    // pending, so the cost per post is a lock and a push.
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::drain, this, nullptr);
  }

  void quit(int exit_code) override {
    post([this, exit_code] {
      exit_code_ = exit_code;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  bool on_ui_thread() const override { return is_ui_thread(); }

  std::expected<Window*, std::string> create_window(const WindowOptions& options,
                                                    const WebViewOptions& webview) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    if (windows_.contains(options.label)) {
      return std::unexpected(fmt::format("a window labelled `{}` already exists", options.label));
    }
    std::string label = options.label;
    auto on_message = [this, label = webview.label](std::string url, std::string text) {
      if (message_handler_) {
        message_handler_(PageMessage{
            .webview_label = label, .document_url = std::move(url), .text = std::move(text)});
      }
    };
    auto on_event = [this, label](const WindowEvent& event) {
      return window_event_handler_ ? window_event_handler_(label, event)
                                   : WindowEventReply::kProceed;
    };
    auto take_navigation = [this](std::string_view url) { return take_external_url(url); };
    auto window = std::make_unique<GtkNativeWindow>(context_.get(), options, webview, on_message,
                                                    take_navigation, on_event,
                                                    [this, label] { on_window_destroyed(label); });
    if (!window->gtk_webview().message_channel_ready()) {
      return std::unexpected(
          fmt::format("cannot register the message channel of the web view `{}`", label));
    }
    Window* raw = window.get();
    windows_.emplace(label, std::move(window));
    if (!webview.url.empty()) raw->webview().navigate(webview.url);
    return raw;
  }

  Window* window(std::string_view label) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    return find_window(windows_, label);
  }

  std::vector<std::string> window_labels() const override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    return labels_of(windows_);
  }

  std::vector<Monitor> monitors() const override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> records;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i); monitor != nullptr) {
        records.push_back(monitor_record(monitor));
      }
    }
    return records;
  }

  std::optional<Monitor> primary_monitor() const override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    if (monitor == nullptr) return std::nullopt;
    return monitor_record(monitor);
  }

  CursorPosition cursor_position() const override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    // Root coordinates are logical pixels; the monitor under the pointer gives the scale.
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
    const double scale =
        monitor != nullptr ? static_cast<double>(gdk_monitor_get_scale_factor(monitor)) : 1.0;
    return {.x = x * scale, .y = y * scale};
  }

  void register_scheme(std::string scheme, SchemeHandler handler) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    registered_schemes_.insert(scheme);
    gtk::register_scheme(context_.get(), scheme, std::move(handler),
                         [this](WebKitWebView* view) { return webview_label(view); });
  }

  void set_message_handler(MessageHandler handler) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    message_handler_ = std::move(handler);
  }

  void set_window_event_handler(WindowEventHandler handler) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    window_event_handler_ = std::move(handler);
  }

  void set_external_url_handler(ExternalUrlHandler handler) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    external_url_handler_ = std::move(handler);
  }

  Dialogs& dialogs() override { return dialogs_; }

 private:
  static gboolean drain(gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    std::deque<UiTask> batch;
    {
      std::lock_guard lock(host->mutex_);
      batch.swap(host->queue_);
      host->drain_scheduled_ = false;
    }
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
  }

  // The scheme's web context lives as long as the host, so the lookup may use `this`.
  std::optional<std::string> webview_label(WebKitWebView* view) const {
    for (const auto& [label, window] : windows_) {
      if (window->gtk_webview().native() == view) return window->gtk_webview().label();
    }
    return std::nullopt;
  }

  // True when `url` has a scheme the web view cannot load; it then goes to the handler.
  bool take_external_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    // WebKit hands over parsed URLs, whose scheme is already lower-case.
    const std::string_view scheme = url.substr(0, colon);
    if (std::ranges::find(kLoadableSchemes, scheme) != std::end(kLoadableSchemes) ||
        registered_schemes_.contains(scheme)) {
      return false;
    }
    if (external_url_handler_) external_url_handler_(std::string(url));
    return true;
  }

  void on_window_destroyed(const std::string& label) {
    // The native window is gone; free our side after the signal has returned.
    post([this, label] {
      windows_.erase(label);
      if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
    });
  }

  GObjectPtr<WebKitWebContext> context_;
  WindowTable<GtkNativeWindow> windows_;
  std::move_only_function<void()> on_ready_;
  MessageHandler message_handler_;
  WindowEventHandler window_event_handler_;
  ExternalUrlHandler external_url_handler_;
  std::set<std::string, std::less<>> registered_schemes_;
  GtkDialogs dialogs_;
  int exit_code_ = 0;

  std::mutex mutex_;
  std::deque<UiTask> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace
}  // namespace gtk

std::expected<std::unique_ptr<Host>, std::string> make_host(HostOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("cannot open the display (is DISPLAY set?)");
  }
  // GTK belongs to the thread that initialised it, which goes on to run the loop.
  gtk::set_ui_thread();

  gtk::GObjectPtr<WebKitWebsiteDataManager> data_manager;
  if (options.website_data.data.empty()) {
    data_manager = gtk::GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new_ephemeral());
  } else {
    // WebKit creates its folders 0755 and files 0644, so both of their roots must already be
    // 0700: they hold the page's cookies, storage and cached responses.
    for (const auto& root : {options.website_data.data, options.website_data.cache}) {
      if (auto made = create_private_dir(root); !made) {
        return std::unexpected(made.error().message());
      }
    }
    const auto data = options.website_data.data / "webview";
    const auto cache = options.website_data.cache / "webview";
    data_manager = gtk::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // Without this the page's own cookies live only as long as the process.
    const auto cookies = data / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  auto context = gtk::GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));

  if (const std::string reason = gtk::sandbox_unavailable_reason(); reason.empty()) {
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  } else {
    fmt::print(stderr, "vellico: web content sandbox disabled: {}\n", reason);
  }
  return std::make_unique<gtk::GtkHost>(std::move(context));
}

}  // namespace vellico::platform
