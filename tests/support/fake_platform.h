// An in-memory platform for unit tests of everything above the platform layer: a host whose
// event loop runs on the thread that calls run(), and windows and web views that record what
// was asked of them.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host.h"

namespace vellico::testing {

class FakeWebView final : public platform::WebView {
 public:
  explicit FakeWebView(const platform::WebViewOptions& options) : options_(options) {}

  const std::string& label() const override { return options_.label; }
  void navigate(std::string_view url) override { navigations_.emplace_back(url); }
  void evaluate_script(std::string_view script) override { evaluated_.emplace_back(script); }
  // Records the script; the test answers it with answer_queries().
  void evaluate_script_for_string(std::string_view script, StringResult done) override {
    evaluated_.emplace_back(script);
    queries_.push_back(std::move(done));
  }
  // Answers every query made so far with `value`.
  void answer_queries(const std::optional<std::string>& value) {
    auto queries = std::move(queries_);
    queries_.clear();
    for (auto& done : queries) done(value);
  }
  std::string url() const override { return navigations_.empty() ? "" : navigations_.back(); }
  platform::PhysicalRect bounds() const override { return bounds_; }
  void set_bounds(const platform::PhysicalRect& bounds) { bounds_ = bounds; }

  const platform::WebViewOptions& options() const { return options_; }
  const std::vector<std::string>& navigations() const { return navigations_; }
  const std::vector<std::string>& evaluated() const { return evaluated_; }

 private:
  platform::WebViewOptions options_;
  std::vector<std::string> navigations_;
  std::vector<std::string> evaluated_;
  std::vector<StringResult> queries_;
  platform::PhysicalRect bounds_;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(const platform::WindowOptions& options, const platform::WebViewOptions& webview)
      : options_(options), webview_(webview), title_(options.title) {
    state_.decorated = options.decorations;
    state_.resizable = options.resizable;
    state_.maximizable = options.resizable;
    state_.always_on_top = options.always_on_top;
  }

  const std::string& label() const override { return options_.label; }
  platform::WebView& webview() override { return webview_; }
  void set_title(std::string_view title) override { title_ = title; }
  void show() override { state_.visible = true; }
  void minimize() override { state_.minimized = true; }
  void toggle_maximize() override { state_.maximized = !state_.maximized; }
  bool is_maximized() const override { return state_.maximized; }
  void close() override { closed_ = true; }
  // Counts the moves started; none while the primary button is up (set_button_down).
  bool start_dragging() override {
    if (!button_down_) return false;
    ++drags_;
    return true;
  }
  std::string title() const override { return title_; }
  platform::WindowGeometry geometry() const override { return geometry_; }
  platform::WindowState state() const override { return state_; }
  platform::Theme theme() const override { return theme_; }
  std::optional<platform::Monitor> current_monitor() const override { return monitor_; }

  // What the queries answer; a test sets them.
  platform::WindowState& mutable_state() { return state_; }
  void set_geometry(const platform::WindowGeometry& geometry) { geometry_ = geometry; }
  void set_theme(platform::Theme theme) { theme_ = theme; }
  void set_monitor(std::optional<platform::Monitor> monitor) { monitor_ = std::move(monitor); }
  void set_button_down(bool down) { button_down_ = down; }
  int drags() const { return drags_; }

  const platform::WindowOptions& options() const { return options_; }
  FakeWebView& fake_webview() { return webview_; }
  bool closed() const { return closed_; }

 private:
  platform::WindowOptions options_;
  FakeWebView webview_;
  std::string title_;
  bool closed_ = false;
  platform::WindowState state_;
  platform::WindowGeometry geometry_;
  platform::Theme theme_ = platform::Theme::kLight;
  std::optional<platform::Monitor> monitor_;
  bool button_down_ = false;
  int drags_ = 0;
};

class FakeHost;

// Dialogs that record what was asked and wait for the test to answer. The show calls fail the
// test when made off the UI thread. Every member is safe to call from any thread; the answers
// run the dialog's callback on the calling thread, so a test posts them to the UI thread.
class FakeDialogs final : public platform::Dialogs {
 public:
  explicit FakeDialogs(const FakeHost& host) : host_(host) {}

  void show_message(platform::MessageDialogRequest request,
                    platform::MessageDialogDone done) override;
  void show_file_dialog(platform::FileDialogRequest request,
                        platform::FileDialogDone done) override;

  // Every request shown so far, in order.
  std::vector<platform::MessageDialogRequest> messages() const;
  std::vector<platform::FileDialogRequest> file_dialogs() const;
  // Waits up to 5 s until `count` message (file) dialogs have been shown; false on time-out.
  bool wait_for_messages(std::size_t count) const;
  bool wait_for_file_dialogs(std::size_t count) const;
  // Answers the oldest unanswered message (file) dialog; false when none is open.
  bool answer_message(platform::MessageDialogResult result);
  bool answer_file_dialog(std::vector<std::filesystem::path> picked);
  // Destroys the oldest open message dialog's callback unanswered, as a backend that lost its
  // dialog would; false when none is open.
  bool drop_message();

 private:
  const FakeHost& host_;
  mutable std::mutex mutex_;
  mutable std::condition_variable shown_;
  std::vector<platform::MessageDialogRequest> messages_;
  std::vector<platform::FileDialogRequest> file_dialogs_;
  std::deque<platform::MessageDialogDone> open_messages_;
  std::deque<platform::FileDialogDone> open_file_dialogs_;
};

class FakeHost final : public platform::Host {
 public:
  FakeHost() : dialogs_(*this) {}

  int run(std::move_only_function<void()> on_ready) override;
  void post(platform::UiTask task) override;
  void quit(int exit_code) override;
  bool on_ui_thread() const override;
  std::expected<platform::Window*, std::string> create_window(
      const platform::WindowOptions& options, const platform::WebViewOptions& webview) override;
  platform::Window* window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  std::vector<platform::Monitor> monitors() const override { return monitors_; }
  std::optional<platform::Monitor> primary_monitor() const override { return primary_; }
  CursorPosition cursor_position() const override { return cursor_; }

  // What the system queries answer; a test sets them.
  void set_monitors(std::vector<platform::Monitor> monitors,
                    std::optional<platform::Monitor> primary) {
    monitors_ = std::move(monitors);
    primary_ = std::move(primary);
  }
  void set_cursor_position(CursorPosition position) { cursor_ = position; }
  void register_scheme(std::string scheme, platform::SchemeHandler handler) override;
  void set_message_handler(platform::MessageHandler handler) override;
  void set_window_event_handler(platform::WindowEventHandler handler) override;
  void set_external_url_handler(platform::ExternalUrlHandler handler) override;
  platform::Dialogs& dialogs() override { return dialogs_; }
  FakeDialogs& fake_dialogs() { return dialogs_; }

  // Reports `event` of the window `label` as a native window would, on the calling thread (the
  // UI thread in a test). A close request that the handler does not refuse closes the window
  // (as closed() shows); kProceed when no handler is set.
  platform::WindowEventReply fire_window_event(std::string_view label,
                                               const platform::WindowEvent& event);

  // The external URL handler, or null.
  const platform::ExternalUrlHandler* external_url_handler() const {
    return external_url_handler_ ? &external_url_handler_ : nullptr;
  }

  // The handler registered for `scheme`, or null.
  const platform::SchemeHandler* scheme_handler(std::string_view scheme) const;
  // The message handler, or null.
  const platform::MessageHandler* message_handler() const {
    return message_handler_ ? &message_handler_ : nullptr;
  }

  // Windows in creation order.
  const std::vector<FakeWindow*>& windows() const { return order_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<platform::UiTask> queue_;
  bool quitting_ = false;
  int exit_code_ = 0;
  std::thread::id ui_thread_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<FakeWindow*> order_;
  std::vector<platform::Monitor> monitors_;
  std::optional<platform::Monitor> primary_;
  CursorPosition cursor_;
  std::map<std::string, platform::SchemeHandler, std::less<>> schemes_;
  platform::MessageHandler message_handler_;
  platform::WindowEventHandler window_event_handler_;
  platform::ExternalUrlHandler external_url_handler_;
  FakeDialogs dialogs_;
};

}  // namespace vellico::testing
