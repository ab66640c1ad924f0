// An in-memory platform for unit tests of everything above the platform layer: a host whose
// event loop runs on the thread that calls run(), and windows and web views that record what
// was asked of them.
#pragma once

#include <condition_variable>
#include <deque>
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

  const platform::WebViewOptions& options() const { return options_; }
  const std::vector<std::string>& navigations() const { return navigations_; }
  const std::vector<std::string>& evaluated() const { return evaluated_; }

 private:
  platform::WebViewOptions options_;
  std::vector<std::string> navigations_;
  std::vector<std::string> evaluated_;
  std::vector<StringResult> queries_;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(const platform::WindowOptions& options, const platform::WebViewOptions& webview)
      : options_(options), webview_(webview), title_(options.title) {}

  const std::string& label() const override { return options_.label; }
  platform::WebView& webview() override { return webview_; }
  void set_title(std::string_view title) override { title_ = title; }
  void show() override { visible_ = true; }
  void minimize() override { minimized_ = true; }
  void toggle_maximize() override { maximized_ = !maximized_; }
  bool is_maximized() const override { return maximized_; }
  void close() override { closed_ = true; }

  const platform::WindowOptions& options() const { return options_; }
  FakeWebView& fake_webview() { return webview_; }
  const std::string& title() const { return title_; }
  bool closed() const { return closed_; }

 private:
  platform::WindowOptions options_;
  FakeWebView webview_;
  std::string title_;
  bool visible_ = true;
  bool minimized_ = false;
  bool maximized_ = false;
  bool closed_ = false;
};

class FakeHost final : public platform::Host {
 public:
  int run(std::move_only_function<void()> on_ready) override;
  void post(platform::UiTask task) override;
  void quit(int exit_code) override;
  bool on_ui_thread() const override;
  std::expected<platform::Window*, std::string> create_window(
      const platform::WindowOptions& options, const platform::WebViewOptions& webview) override;
  platform::Window* window(std::string_view label) override;
  void register_scheme(std::string scheme, platform::SchemeHandler handler) override;
  void set_message_handler(platform::MessageHandler handler) override;
  void set_window_event_handler(platform::WindowEventHandler handler) override;
  void set_external_url_handler(platform::ExternalUrlHandler handler) override;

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
  std::map<std::string, platform::SchemeHandler, std::less<>> schemes_;
  platform::MessageHandler message_handler_;
  platform::WindowEventHandler window_event_handler_;
  platform::ExternalUrlHandler external_url_handler_;
};

}  // namespace vellico::testing
