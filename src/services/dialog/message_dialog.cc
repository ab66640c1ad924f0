/*
 * Takes a message dialog request to the UI thread and brings the answer back, through a callback
 * or to a blocked worker thread. The blocking form is the callback form with a one-shot channel as
 * its callback. AnswerOnce travels inside the posted task, so a dropped task still answers Cancel
 * and the waiting thread wakes up.
 */
#include "services/dialog/message_dialog.h"

#include <utility>

#include "runtime/check.h"
#include "runtime/oneshot.h"

namespace vellico::services {
namespace {

using platform::MessageButtonSet;
using Answer = platform::MessageDialogResult::Answer;

// Answers Cancel if destroyed before it answered: the host dropped the posted task.
class AnswerOnce {
 public:
  explicit AnswerOnce(platform::MessageDialogDone done) : done_(std::move(done)) {}
  AnswerOnce(AnswerOnce&&) noexcept = default;
  // Assigning would overwrite a callback that may still be owed its answer.
  AnswerOnce& operator=(AnswerOnce&&) = delete;
  ~AnswerOnce() {
    if (done_) std::exchange(done_, nullptr)({.answer = Answer::Cancel});
  }
  // Leaves the callback empty, so the destructor stays silent; from then on the receiver has to
  // answer.
  platform::MessageDialogDone take() { return std::exchange(done_, nullptr); }

 private:
  platform::MessageDialogDone done_;
};

}  // namespace

void show_message(platform::Host& host, platform::MessageDialogRequest request,
                  platform::MessageDialogDone done) {
  // `host` is captured by reference and has to outlive the task. The lambda is mutable because it
  // moves its captures out when it runs.
  host.post([&host, request = std::move(request), answer = AnswerOnce(std::move(done))]() mutable {
    host.dialogs().show_message(std::move(request), answer.take());
  });
}

platform::MessageDialogResult show_message_blocking(platform::Host& host,
                                                    platform::MessageDialogRequest request) {
  // The UI thread would wait for itself.
  VELLICO_CHECK(!host.on_ui_thread());
  auto [sender, receiver] = runtime::make_oneshot<platform::MessageDialogResult>();
  show_message(host, std::move(request),
               [sender = std::move(sender)](platform::MessageDialogResult result) mutable {
                 sender.send(std::move(result));
               });
  auto result = receiver.wait();
  return result ? std::move(*result) : platform::MessageDialogResult{.answer = Answer::Cancel};
}

// With the captions "Save" and "Discard" in OkCancelCustom, the answer "Save" is accepted and
// "Discard" is not.
bool message_accepted(const platform::MessageButtons& buttons,
                      const platform::MessageDialogResult& result) {
  switch (result.answer) {
    case Answer::Ok:
    case Answer::Yes:
      return true;
    case Answer::No:
    case Answer::Cancel:
      return false;
    case Answer::Custom:
      break;
  }
  switch (buttons.set) {
    case MessageButtonSet::OkCustom:
    case MessageButtonSet::OkCancelCustom:
    case MessageButtonSet::YesNoCancelCustom:
      // The accept caption comes first in every custom set.
      return !buttons.captions.empty() && result.caption == buttons.captions.front();
    default:
      return result.caption == "Ok";
  }
}

}  // namespace vellico::services
