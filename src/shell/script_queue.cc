#include "shell/script_queue.h"

#include <string_view>
#include <utility>

#include "bridge/callback_script.h"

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

std::vector<std::string> batch_scripts(std::string_view document_id,
                                       std::vector<PageScript> scripts) {
  std::vector<std::string> out;
  if (document_id.empty()) {
    std::vector<std::string> texts;
    texts.reserve(scripts.size());
    for (auto& script : scripts) {
      texts.push_back(script.callback ? bridge::callback_script(*script.callback, script.text)
                                      : std::move(script.text));
    }
    return join_scripts(std::move(texts));
  }
  for (std::size_t begin = 0; begin < scripts.size();) {
    std::size_t end = begin;
    if (scripts[begin].callback) {
      std::vector<bridge::CallbackAnswer> answers;
      // A large answer goes alone, as a large script does.
      do {
        answers.push_back({*scripts[end].callback, scripts[end].text});
        ++end;
      } while (end < scripts.size() && scripts[end].callback &&
               scripts[end - 1].text.size() < kJoinedScriptLimit &&
               scripts[end].text.size() < kJoinedScriptLimit);
      out.push_back(bridge::document_callbacks_script(document_id, answers));
    } else {
      std::vector<std::string> run;
      for (; end < scripts.size() && !scripts[end].callback; ++end) {
        run.push_back(std::move(scripts[end].text));
      }
      for (auto& joined : join_scripts(std::move(run))) {
        out.push_back(bridge::PageSink::document_guarded(document_id, joined));
      }
    }
    begin = end;
  }
  return out;
}

void ScriptQueue::evaluate_script(std::string script) {
  evaluate_in_document({}, std::move(script));
}

void ScriptQueue::evaluate_in_document(std::string_view document_id, std::string script) {
  push(document_id, {std::nullopt, std::move(script)});
}

void ScriptQueue::run_callback_in_document(std::string_view document_id, std::uint32_t callback,
                                           std::string data) {
  push(document_id, {callback, std::move(data)});
}

void ScriptQueue::push(std::string_view document_id, PageScript script) {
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
  // Each run of scripts for one document is batched and tested for its document together.
  for (std::size_t begin = 0; begin < queued.size();) {
    const std::string& document_id = queued[begin].document_id;
    std::vector<PageScript> run;
    std::size_t end = begin;
    for (; end < queued.size() && queued[end].document_id == document_id; ++end) {
      run.push_back(std::move(queued[end].script));
    }
    for (const auto& script : batch_scripts(document_id, std::move(run))) {
      window->webview().evaluate_script(script);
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
