#include "bridge/types.h"

#include <algorithm>

#include "bridge/callback_script.h"

namespace vellico::bridge {
namespace {

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

std::optional<std::string_view> find_header(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string_view name) {
  for (const auto& [key, value] : entries) {
    if (equal_ascii_case_insensitive(key, name)) return value;
  }
  return std::nullopt;
}

CommandName split_command_name(std::string_view full) {
  if (!full.starts_with(kPluginPrefix)) return {.command = full};
  std::string_view rest = full.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {.module = rest, .command = {}, .is_plugin = true};
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return {.module = rest.substr(0, bar), .command = command, .is_plugin = true};
}

void PageSink::run_callback_in_document(std::string_view document_id, std::uint32_t callback,
                                        std::string data) {
  if (document_id.empty()) {
    evaluate_script(callback_script(callback, data));
  } else {
    const CallbackAnswer answer{callback, data};
    evaluate_script(document_callbacks_script(document_id, {&answer, 1}));
  }
}

std::string PageSink::document_guarded(std::string_view document_id, std::string_view script) {
  // The id comes from the page: written as a JSON string it cannot end the literal. The
  // internals object and its `documentId` can be neither replaced nor changed by the page. The
  // line feeds keep a script that ends in a // comment from swallowing the closing brace.
  const std::string id = lossy_json_string(document_id);
  constexpr std::string_view kOpen = "if (window.__BRIDGE_INTERNALS__?.documentId === ";
  constexpr std::string_view kThen = ") {\n";
  constexpr std::string_view kClose = "\n}\n";
  std::string out;
  out.reserve(kOpen.size() + id.size() + kThen.size() + script.size() + kClose.size());
  out.append(kOpen).append(id).append(kThen).append(script).append(kClose);
  return out;
}

namespace {

class DocumentSink final : public PageSink {
 public:
  DocumentSink(std::shared_ptr<PageSink> webview, std::string document_id)
      : webview_(std::move(webview)), document_id_(std::move(document_id)) {}

  void evaluate_script(std::string script) override {
    webview_->evaluate_in_document(document_id_, std::move(script));
  }
  void evaluate_in_document(std::string_view document_id, std::string script) override {
    // Both ids must hold: a script for another document never runs in this one.
    if (document_id.empty() || document_id == document_id_) {
      webview_->evaluate_in_document(document_id_, std::move(script));
    }
  }
  // run_callback comes here with no document named.
  void run_callback_in_document(std::string_view document_id, std::uint32_t callback,
                                std::string data) override {
    if (document_id.empty() || document_id == document_id_) {
      webview_->run_callback_in_document(document_id_, callback, std::move(data));
    }
  }

 private:
  std::shared_ptr<PageSink> webview_;
  std::string document_id_;
};

}  // namespace

std::shared_ptr<PageSink> document_sink(std::shared_ptr<PageSink> webview,
                                        std::string document_id) {
  if (document_id.empty() || !webview) return webview;
  return std::make_shared<DocumentSink>(std::move(webview), std::move(document_id));
}

Caller with_document(const Caller& caller, const Headers& headers) {
  Caller bound = caller;
  const auto id = headers.find(kDocumentHeader);
  if (!id || id->empty() || id->size() > kMaxDocumentIdLength) return bound;
  bound.document_id = std::string(*id);
  bound.page = document_sink(caller.page, bound.document_id);
  return bound;
}

std::string lossy_json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ErrorAnswer error_message(std::string_view message) {
  // Messages may quote what the page sent; bytes that are not UTF-8 become U+FFFD rather than
  // losing the answer.
  return ErrorAnswer{lossy_json_string(message)};
}

}  // namespace vellico::bridge
