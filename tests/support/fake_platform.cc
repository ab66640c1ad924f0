/*
 * Stands in for the native platform with queues, maps and recorded requests, so a test drives by
 * hand what the system would do. The thread that calls run() becomes the UI thread and executes
 * the tasks that post() queues, until a task queued by quit() lets the loop end. Dialog calls
 * store the request and its callback, and the test later answers or drops the oldest one. The
 * host's mutex covers the queue, the quit state and the UI thread id; windows and handlers are
 * kept without a lock.
 */
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vellico::testing {

int FakeHost::run(std::move_only_function<void()> on_ready) {
  {
    std::lock_guard lock(mutex_);
    // Set before on_ready runs, so on_ui_thread() already answers true inside it.
    ui_thread_ = std::this_thread::get_id();
  }
  on_ready();
  for (;;) {
    platform::UiTask task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
      // An empty queue here means quitting_ is set, so the loop ends only once the queue is
      // drained. With A, quit(3) and B queued in that order, all three run, B included, and then
      // run() returns 3.
      if (queue_.empty()) return exit_code_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with mutex_ released, because a task may call post(), quit() or on_ui_thread(), which
    // lock it again.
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
  // Before run() the stored id is that of no thread, so the answer is false for every caller.
  return std::this_thread::get_id() == ui_thread_;
}

std::expected<platform::Window*, std::string> FakeHost::create_window(
    const platform::WindowOptions& options, const platform::WebViewOptions& webview) {
  // close() only sets a flag and leaves the map entry, so the label of a closed window stays
  // taken.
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
  // The map yields labels in sorted order, while windows() keeps creation order.
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

void FakeHost::register_scheme(std::string scheme, platform::SchemeHandler handler) {
  // A second registration replaces the handler in place, so a pointer obtained earlier from
  // scheme_handler() then sees the new one.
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
  // The handler has already seen the event, even for an unknown label, which then closes nothing.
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

namespace {

// Records `request` and keeps `done` open; fails the test off the UI thread.
template <class Request, class Done>
void record(const FakeHost& host, std::mutex& mutex, std::condition_variable& shown,
            std::vector<Request>& requests, std::deque<Done>& open, Request request, Done done,
            std::string_view what) {
  // ADD_FAILURE does not end the test, so the request is still recorded below.
  if (!host.on_ui_thread()) ADD_FAILURE() << what << " shown off the UI thread";
  {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    open.push_back(std::move(done));
  }
  // Both kinds of dialog share this condition variable, so every waiter is woken to check its own
  // count.
  shown.notify_all();
}

// The oldest open callback, or an empty one.
template <class Done>
Done take_oldest(std::mutex& mutex, std::deque<Done>& open) {
  std::lock_guard lock(mutex);
  if (open.empty()) return nullptr;
  // Moved out so that the caller runs or destroys it after the lock is released; a callback that
  // shows another dialog would otherwise lock the same mutex twice.
  Done done = std::move(open.front());
  open.pop_front();
  return done;
}

}  // namespace

void FakeDialogs::show_message(platform::MessageDialogRequest request,
                               platform::MessageDialogDone done) {
  record(host_, mutex_, shown_, messages_, open_messages_, std::move(request), std::move(done),
         "a message dialog");
}

void FakeDialogs::show_file_dialog(platform::FileDialogRequest request,
                                   platform::FileDialogDone done) {
  record(host_, mutex_, shown_, file_dialogs_, open_file_dialogs_, std::move(request),
         std::move(done), "a file dialog");
}

std::vector<platform::MessageDialogRequest> FakeDialogs::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<platform::FileDialogRequest> FakeDialogs::file_dialogs() const {
  std::lock_guard lock(mutex_);
  return file_dialogs_;
}

bool FakeDialogs::wait_for_messages(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Answered requests stay in messages_, so `count` is a total: to wait for a second dialog after
  // answering the first, pass 2.
  return shown_.wait_for(lock, std::chrono::seconds(5),
                         [&] { return messages_.size() >= count; });
}

bool FakeDialogs::wait_for_file_dialogs(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return shown_.wait_for(lock, std::chrono::seconds(5),
                         [&] { return file_dialogs_.size() >= count; });
}

bool FakeDialogs::answer_message(platform::MessageDialogResult result) {
  auto done = take_oldest(mutex_, open_messages_);
  if (!done) return false;
  done(std::move(result));
  return true;
}

bool FakeDialogs::drop_message() {
  // Destroyed here, unanswered.
  return take_oldest(mutex_, open_messages_) != nullptr;
}

bool FakeDialogs::answer_file_dialog(std::vector<std::filesystem::path> picked) {
  auto done = take_oldest(mutex_, open_file_dialogs_);
  if (!done) return false;
  done(std::move(picked));
  return true;
}

}  // namespace vellico::testing
