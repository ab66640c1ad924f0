// The acceptance program of the Win32 dialogs: shows, through Win32Dialogs from a UI thread with
// its own message loop, the update prompt's kind of task dialog (two custom buttons) and prints
// the answer ("Custom <caption>", "Ok", "Cancel", ...); or, with the argument "save", a save
// dialog in C:\ proposing "report" with a text filter, and prints the picked path. The driver
// script presses the keys.
#include <windows.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/dialogs_win32.h"
#include "platform/win32/wide.h"

namespace {

using vellico::platform::MessageButtonSet;
using vellico::platform::MessageDialogRequest;
using vellico::platform::MessageDialogResult;
using vellico::platform::UiTask;

constexpr UINT kRunTasks = WM_APP + 1;
// The driver has this long to press its keys; a dialog still open then fails the run.
constexpr UINT kGiveUpMs = 60'000;
constexpr int kExitTimedOut = 3;

// Host::post for this program: tasks queued for the UI thread's message loop.
class UiQueue {
 public:
  UiQueue() : thread_(GetCurrentThreadId()) {
    MSG msg;
    // Makes the thread's message queue, so posts from the dialog thread are never lost.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  }
  void post(UiTask task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    PostThreadMessageW(thread_, kRunTasks, 0, 0);
  }
  void run_tasks() {
    for (;;) {
      UiTask task;
      {
        const std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  DWORD thread_;
  std::mutex mutex_;
  std::deque<UiTask> tasks_;
};

const char* answer_name(MessageDialogResult::Answer answer) {
  switch (answer) {
    case MessageDialogResult::Answer::Ok:
      return "Ok";
    case MessageDialogResult::Answer::Yes:
      return "Yes";
    case MessageDialogResult::Answer::No:
      return "No";
    case MessageDialogResult::Answer::Custom:
      return "Custom";
    case MessageDialogResult::Answer::Cancel:
      break;
  }
  return "Cancel";
}

void print_answer(const std::string& text) {
  std::printf("answer: %s\n", text.c_str());
  std::fflush(stdout);
  PostQuitMessage(0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool save = argc > 1 && std::string_view(argv[1]) == "save";
  if (auto available = vellico::platform::win32::task_dialog_available(); !available) {
    std::fprintf(stderr, "%s\n", available.error().c_str());
    return 1;
  }
  UiQueue queue;
  vellico::platform::win32::Win32Dialogs dialogs(
      [](std::string_view) -> HWND { return nullptr; },
      [&queue](UiTask task) { queue.post(std::move(task)); });

  if (save) {
    vellico::platform::FileDialogRequest request;
    request.mode = vellico::platform::FileDialogMode::Save;
    request.title = "Vellico dialog smoke";
    request.filters = {{.name = "Text", .extensions = {"txt"}}};
    request.folder = std::filesystem::path(L"C:\\");
    request.file_name = "report";
    dialogs.show_file_dialog(std::move(request), [](std::vector<std::filesystem::path> picked) {
      print_answer(picked.empty() ? "none"
                                  : vellico::platform::win32::narrow(picked.front().native()));
    });
  } else {
    MessageDialogRequest request;
    request.title = "Vellico dialog smoke";
    request.message = "Version 9.9.9 is ready. Install it now?";
    request.buttons = {.set = MessageButtonSet::OkCancelCustom, .captions = {"Install", "Later"}};
    dialogs.show_message(std::move(request), [](MessageDialogResult result) {
      print_answer(std::string(answer_name(result.answer)) +
                   (result.caption.empty() ? "" : " " + result.caption));
    });
  }
  std::printf("shown\n");  // show_message returned while the dialog is open
  std::fflush(stdout);

  SetTimer(nullptr, 0, kGiveUpMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == kRunTasks) {
      queue.run_tasks();
    } else if (msg.message == WM_TIMER) {
      std::printf("answer: none in time\n");
      return kExitTimedOut;
    }
    DispatchMessageW(&msg);
  }
  return 0;
}
