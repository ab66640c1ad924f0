#include "shell/script_queue.h"

#include <string_view>
#include <utility>

namespace vellico::shell {
namespace {

// A joined script is one block with one re-throw helper: a function expression in every catch
// clause made the engine compile a function per script, which doubled the cost of each answer
// in a burst. The block keeps the helper's name out of the page's global scope, so the next
// joined script can declare it again.
constexpr std::string_view kJoinOpen =
    "{\nconst __bridgeRethrow = (e) => { queueMicrotask(() => { throw e; }); };\n";
constexpr std::string_view kJoinClose = "}\n";
constexpr std::string_view kTryOpen = "try {\n";
// The line feed ends a script whose last line is a // comment.
constexpr std::string_view kTryClose = "\n} catch (e) { __bridgeRethrow(e); }\n";

}  // namespace

std::vector<std::string> join_scripts(std::vector<std::string> scripts) {
  std::vector<std::string> out;
  std::vector<std::string> run;
  const auto close_run = [&] {
    if (run.size() == 1) {
      out.push_back(std::move(run.front()));
    } else if (!run.empty()) {
      std::size_t size = kJoinOpen.size() + kJoinClose.size();
      for (const auto& script : run) size += kTryOpen.size() + script.size() + kTryClose.size();
      std::string joined;
      joined.reserve(size);
      joined.append(kJoinOpen);
      for (const auto& script : run) joined.append(kTryOpen).append(script).append(kTryClose);
      joined.append(kJoinClose);
      out.push_back(std::move(joined));
    }
    run.clear();
  };
  for (auto& script : scripts) {
    if (script.size() >= kJoinedScriptLimit) {
      close_run();
      out.push_back(std::move(script));
    } else {
      run.push_back(std::move(script));
    }
  }
  close_run();
  return out;
}

void ScriptQueue::evaluate_script(std::string script) {
  evaluate_in_document({}, std::move(script));
}

void ScriptQueue::evaluate_in_document(std::string_view document_id, std::string script) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    queued_.push_back({std::string(document_id), std::move(script)});
    post = !std::exchange(flush_posted_, true);
  }
  if (post) host_.post([self = shared_from_this()] { self->flush(); });
}

void ScriptQueue::flush() {
  std::vector<Queued> queued;
  {
    std::lock_guard lock(mutex_);
    queued.swap(queued_);
    flush_posted_ = false;
  }
  auto* window = host_.window(label_);
  if (window == nullptr) return;
  // Each run of scripts for one document is joined and tested for its document once.
  for (std::size_t begin = 0; begin < queued.size();) {
    const std::string& document_id = queued[begin].document_id;
    std::vector<std::string> run;
    std::size_t end = begin;
    for (; end < queued.size() && queued[end].document_id == document_id; ++end) {
      run.push_back(std::move(queued[end].script));
    }
    for (auto& script : join_scripts(std::move(run))) {
      if (document_id.empty()) {
        window->webview().evaluate_script(script);
      } else {
        window->webview().evaluate_script(bridge::PageSink::document_guarded(document_id, script));
      }
    }
    begin = end;
  }
}

std::shared_ptr<ScriptQueue> ScriptQueues::of(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  auto& queue = queues_[webview_label];
  if (!queue) queue = std::make_shared<ScriptQueue>(host_, webview_label);
  return queue;
}

}  // namespace vellico::shell
