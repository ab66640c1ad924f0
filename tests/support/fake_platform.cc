#include "tests/support/fake_platform.h"

namespace vellico::testing {

int FakeHost::run(std::move_only_function<void()> on_ready) {
  {
    std::lock_guard lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
  }
  on_ready();
  for (;;) {
    platform::UiTask task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
      if (queue_.empty()) return exit_code_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void FakeHost::post(platform::UiTask task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void FakeHost::quit(int exit_code) {
  // As on a real loop, quitting is itself a queued event: work posted before it still runs.
  post([this, exit_code] {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    exit_code_ = exit_code;
  });
}

bool FakeHost::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

std::expected<platform::Window*, std::string> FakeHost::create_window(
    const platform::WindowOptions& options, const platform::WebViewOptions& webview) {
  if (windows_.contains(options.label)) {
    return std::unexpected("a window labelled `" + options.label + "` already exists");
  }
  auto window = std::make_unique<FakeWindow>(options, webview);
  auto* raw = window.get();
  if (!webview.url.empty()) raw->webview().navigate(webview.url);
  windows_.emplace(options.label, std::move(window));
  order_.push_back(raw);
  return raw;
}

platform::Window* FakeHost::window(std::string_view label) {
  auto it = windows_.find(label);
  return it != windows_.end() ? it->second.get() : nullptr;
}

std::vector<std::string> FakeHost::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

void FakeHost::register_scheme(std::string scheme, platform::SchemeHandler handler) {
  schemes_.insert_or_assign(std::move(scheme), std::move(handler));
}

void FakeHost::set_message_handler(platform::MessageHandler handler) {
  message_handler_ = std::move(handler);
}

void FakeHost::set_window_event_handler(platform::WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
}

void FakeHost::set_external_url_handler(platform::ExternalUrlHandler handler) {
  external_url_handler_ = std::move(handler);
}

platform::WindowEventReply FakeHost::fire_window_event(std::string_view label,
                                                       const platform::WindowEvent& event) {
  const auto reply = window_event_handler_ ? window_event_handler_(label, event)
                                           : platform::WindowEventReply::kProceed;
  if (std::holds_alternative<platform::window_event::CloseRequested>(event) &&
      reply == platform::WindowEventReply::kProceed) {
    if (auto it = windows_.find(label); it != windows_.end()) it->second->close();
  }
  return reply;
}

const platform::SchemeHandler* FakeHost::scheme_handler(std::string_view scheme) const {
  auto it = schemes_.find(scheme);
  return it != schemes_.end() ? &it->second : nullptr;
}

}  // namespace vellico::testing
