// The scripts the bridge evaluates in a web view (answers, channel messages, events), queued per
// web view and evaluated on the UI thread in the order they were queued.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/types.h"
#include "platform/host.h"

namespace vellico::shell {

// Scripts at least this long are evaluated on their own: joining would copy them, and they are
// few (large answers) while the scripts worth joining are small.
inline constexpr std::size_t kJoinedScriptLimit = 64 * 1024;

// Groups `scripts` into as few evaluations as keeps their order: runs of scripts shorter than
// kJoinedScriptLimit become one script, in which each runs in its own try block (an error is
// re-thrown in a microtask, so it still reaches the page's error handlers but does not stop the
// scripts after it); a longer script stays as it is.
[[nodiscard]] std::vector<std::string> join_scripts(std::vector<std::string> scripts);

// A script, or the answer to a page callback: its id and the script expression of its data.
struct PageScript {
  std::optional<std::uint32_t> callback;
  std::string text;
};

// The evaluations for `scripts`, in order, for the document `document_id` (empty: whatever
// document is shown). For a document, each run of answers becomes one call that hands them to
// the page's callbacks as data (an answer of kJoinedScriptLimit bytes or more goes alone), and
// each run of other scripts is joined and tested for the document once.
[[nodiscard]] std::vector<std::string> batch_scripts(std::string_view document_id,
                                                     std::vector<PageScript> scripts);

// One web view's queue. Every evaluation is a round trip to the web process and a compilation,
// which dominates when answers arrive in bursts: scripts queued while a flush is pending go out
// together in that flush.
class ScriptQueue final : public bridge::PageSink,
                          public std::enable_shared_from_this<ScriptQueue> {
 public:
  ScriptQueue(platform::Host& host, std::string webview_label)
      : host_(host), label_(std::move(webview_label)) {}

  // Any thread. Nothing happens when the web view has gone by the time the flush runs.
  void evaluate_script(std::string script) override;
  // Any thread. Consecutive scripts for one document share one test of the document.
  void evaluate_in_document(std::string_view document_id, std::string script) override;
  // Any thread. Consecutive answers for one document go to the page as one call.
  void run_callback_in_document(std::string_view document_id, std::uint32_t callback,
                                std::string data) override;

 private:
  struct Queued {
    std::string document_id;
    PageScript script;
  };

  void push(std::string_view document_id, PageScript script);

  void flush();

  platform::Host& host_;
  const std::string label_;
  std::mutex mutex_;
  std::vector<Queued> queued_;
  bool flush_posted_ = false;
};

// The queue of each web view, made on first use; every script for a web view goes through its
// one queue, so scripts from commands, channels and events keep one order.
class ScriptQueues {
 public:
  explicit ScriptQueues(platform::Host& host) : host_(host) {}
  [[nodiscard]] std::shared_ptr<ScriptQueue> of(const std::string& webview_label);

 private:
  platform::Host& host_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ScriptQueue>, std::less<>> queues_;
};

}  // namespace vellico::shell
