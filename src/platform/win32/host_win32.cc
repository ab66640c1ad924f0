#include "platform/win32/host_win32.h"

#include <windows.h>

#include <fmt/core.h>

#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/window_win32.h"
#include "platform/window_table.h"

namespace vellico::platform::win32 {
namespace {

constexpr wchar_t kQueueWindowClass[] = L"VellicoHostQueue";
// Posted to the queue window when tasks are waiting; at most one is pending at a time.
constexpr UINT kRunTasks = WM_APP + 1;

LRESULT CALLBACK queue_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Registers the queue window's class once per process.
bool register_queue_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW klass{};
    klass.cbSize = sizeof klass;
    klass.lpfnWndProc = &queue_procedure;
    klass.hInstance = GetModuleHandleW(nullptr);
    klass.lpszClassName = kQueueWindowClass;
    return RegisterClassExW(&klass);
  }();
  return atom != 0;
}

std::vector<HMONITOR> all_monitors() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

class Win32Host final : public Host {
 public:
  Win32Host(WebViewFactory webviews, std::unique_ptr<Dialogs> dialogs)
      : ui_thread_(GetCurrentThreadId()),
        webviews_(std::move(webviews)),
        dialogs_(std::move(dialogs)) {
    // The web views reach the handlers through the host, so handlers set later still count.
    hooks_.on_message = [this](PageMessage message) {
      if (message_handler_) message_handler_(std::move(message));
    };
    hooks_.on_external_url = [this](std::string url) {
      if (external_url_handler_) external_url_handler_(std::move(url));
    };
    hooks_.on_document_committed = [this](std::string_view webview_label) {
      for (auto& [label, window] : windows_) {
        if (window->webview().label() == webview_label) {
          window->report_document_committed();
          return;  // the handler may have changed the windows
        }
      }
    };
  }

  ~Win32Host() override {
    // Windows belong to the thread that made them.
    VELLICO_DCHECK(on_ui_thread());
    windows_.clear();
    if (queue_window_ != nullptr) DestroyWindow(queue_window_);
  }

  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  std::expected<void, std::string> start() {
    if (!register_queue_class()) {
      return std::unexpected("cannot register the task window class: " +
                             system_message(GetLastError()));
    }
    // A message-only window: never shown, it only receives the wake-ups of post().
    queue_window_ = CreateWindowExW(0, kQueueWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    if (queue_window_ == nullptr) {
      return std::unexpected("cannot create the task window: " + system_message(GetLastError()));
    }
    SetWindowLongPtrW(queue_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
  }

  int run(std::move_only_function<void()> on_ready) override {
    // The loop runs once, on the thread that made the host (its windows' thread).
    VELLICO_CHECK(on_ui_thread());
    VELLICO_CHECK(!ran_);
    ran_ = true;
    post(std::move(on_ready));
    int exit_code = 0;
    MSG message{};
    for (;;) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        exit_code = static_cast<int>(message.wParam);
        break;
      }
      if (got == -1) {
        fmt::print(stderr, "vellico: the message loop failed: {}\n",
                   system_message(GetLastError()));
        exit_code = 1;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Tasks still waiting never run, and later posts are dropped.
    std::deque<UiTask> dropped;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      dropped.swap(queue_);
    }
    dropped.clear();
    windows_.clear();
    return exit_code;
  }

  void post(UiTask task) override {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;  // the task goes with this frame, outside the lock
      queue_.push_back(std::move(task));
      wake = !wake_pending_;
      wake_pending_ = true;
    }
    // One wake-up drains the whole queue in order; the cost per post is a lock and a push.
    if (wake && !PostMessageW(queue_window_, kRunTasks, 0, 0)) {
      // The thread's message queue is full: the next post tries again, the tasks stay.
      std::lock_guard lock(mutex_);
      wake_pending_ = false;
    }
  }

  void quit(int exit_code) override {
    post([this, exit_code] {
      quitting_ = true;
      PostQuitMessage(exit_code);
    });
  }

  bool on_ui_thread() const override { return GetCurrentThreadId() == ui_thread_; }

  std::expected<Window*, std::string> create_window(const WindowOptions& options,
                                                    const WebViewOptions& webview) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    if (windows_.contains(options.label)) {
      return std::unexpected(fmt::format("a window labelled `{}` already exists", options.label));
    }
    std::string label = options.label;
    auto on_event = [this, label](const WindowEvent& event) {
      return window_event_handler_ ? window_event_handler_(label, event)
                                   : WindowEventReply::kProceed;
    };
    auto made = Win32Window::create(options, std::move(on_event));
    if (!made) return std::unexpected(std::move(made.error()));
    std::unique_ptr<Win32Window> window = std::move(*made);
    Win32Window* raw = window.get();
    window->set_on_destroyed([this, label, raw] { on_window_destroyed(label, raw); });

    auto view = webviews_(window->native(), webview, hooks_);
    if (!view) return std::unexpected(std::move(view.error()));
    if (!*view) return std::unexpected(fmt::format("no web view for the window `{}`", label));
    window->attach_webview(std::move(*view));
    windows_.emplace(label, std::move(window));
    if (!webview.url.empty()) raw->webview().navigate(webview.url);
    raw->show_initial();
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
    std::vector<Monitor> records;
    for (HMONITOR monitor : all_monitors()) {
      if (auto record = monitor_record(monitor)) records.push_back(std::move(*record));
    }
    return records;
  }

  std::optional<Monitor> primary_monitor() const override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    for (HMONITOR monitor : all_monitors()) {
      MONITORINFO info{};
      info.cbSize = sizeof info;
      if (GetMonitorInfoW(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
        return monitor_record(monitor);
      }
    }
    return std::nullopt;
  }

  CursorPosition cursor_position() const override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    // Physical pixels: the process is per-monitor DPI aware.
    POINT point{};
    if (!GetCursorPos(&point)) return {};
    return {.x = static_cast<double>(point.x), .y = static_cast<double>(point.y)};
  }

  void register_scheme(std::string scheme, SchemeHandler handler) override {
    VELLICO_DCHECK_ON_UI_THREAD(*this);
    hooks_.schemes.emplace_back(std::move(scheme), std::move(handler));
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

  Dialogs& dialogs() override {
    VELLICO_CHECK(dialogs_ != nullptr);
    return *dialogs_;
  }

  void run_tasks() {
    std::deque<UiTask> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
      wake_pending_ = false;
    }
    for (auto& task : batch) {
      // The loop ends at its next message: what was posted after quit() never runs.
      if (quitting_) return;
      task();
    }
  }

 private:
  void on_window_destroyed(const std::string& label, const Win32Window* window) {
    // The native window is gone; free our side after its message has returned. A window made
    // since under the same label stays.
    post([this, label, window] {
      if (auto it = windows_.find(label); it != windows_.end() && it->second.get() == window) {
        windows_.erase(it);
      }
      if (windows_.empty() && !quitting_) {
        quitting_ = true;
        PostQuitMessage(0);
      }
    });
  }

  const DWORD ui_thread_;
  HWND queue_window_ = nullptr;
  WebViewFactory webviews_;
  std::unique_ptr<Dialogs> dialogs_;
  WebViewHooks hooks_;
  WindowTable<Win32Window> windows_;
  MessageHandler message_handler_;
  WindowEventHandler window_event_handler_;
  ExternalUrlHandler external_url_handler_;
  bool ran_ = false;
  // quit() has been carried out, or the last window closed: the loop is ending.
  bool quitting_ = false;

  std::mutex mutex_;
  std::deque<UiTask> queue_;
  bool wake_pending_ = false;
  bool ended_ = false;
};

LRESULT CALLBACK queue_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      host->run_tasks();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::expected<std::unique_ptr<Host>, std::string> make_win32_host(
    HostOptions, WebViewFactory webviews, std::unique_ptr<Dialogs> dialogs) {
  // Before the first window: per-monitor DPI awareness gives the process physical pixels.
  enable_per_monitor_dpi_awareness();
  auto host = std::make_unique<Win32Host>(std::move(webviews), std::move(dialogs));
  if (auto started = host->start(); !started) return std::unexpected(std::move(started.error()));
  return host;
}

}  // namespace vellico::platform::win32
