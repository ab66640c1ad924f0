// The values a bridge request and its answer are made of, shared by both transports, the
// dispatcher and the modules.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellico::bridge {

using Bytes = std::vector<std::uint8_t>;

// The command of the channel module that hands out a parked payload; the permission gate
// always lets it through and it takes no payload.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
inline constexpr std::string_view kChannelModuleName = "__BRIDGE_CHANNEL__";
inline constexpr std::string_view kChannelIdHeader = "Bridge-Channel-Id";

// The value of the first header called `name` (ASCII case-insensitive) in `entries`.
[[nodiscard]] std::optional<std::string_view> find_header(
    const std::vector<std::pair<std::string, std::string>>& entries, std::string_view name);

// Request headers in arrival order. Names compare without regard to ASCII case; the first
// header of a name wins.
class Headers {
 public:
  Headers() = default;
  explicit Headers(std::vector<std::pair<std::string, std::string>> entries)
      : entries_(std::move(entries)) {}

  void add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
  }
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const {
    return find_header(entries_, name);
  }
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& entries() const {
    return entries_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A request body: JSON, or raw bytes for an application/octet-stream request.
using Body = std::variant<nlohmann::json, Bytes>;

// "plugin:" module "|" command, or a bare name (the application's own commands).
struct CommandName {
  // Empty for a bare name.
  std::string_view module;
  // The text after the first "|" up to any further "|"; the whole text for a bare name.
  std::string_view command;
  bool is_plugin = false;
};

// Splits `full` as the dispatcher does: a name longer than "plugin:" that starts with it is a
// module command; the module part ends at the first "|"; without "|" the command part is empty.
[[nodiscard]] CommandName split_command_name(std::string_view full);

// A successful answer whose JSON text is already serialized; it is sent as it stands.
struct JsonAnswer {
  std::string json;
  bool operator==(const JsonAnswer&) const = default;
};
// A successful answer of raw bytes.
struct BytesAnswer {
  Bytes bytes;
  bool operator==(const BytesAnswer&) const = default;
};
// A failed command: the error value as JSON text (as a rule a JSON string with a message).
struct ErrorAnswer {
  std::string json;
  bool operator==(const ErrorAnswer&) const = default;
};
using Response = std::variant<JsonAnswer, BytesAnswer, ErrorAnswer>;

// `text` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string lossy_json_string(std::string_view text);

// An error answer holding `message` as a JSON string.
[[nodiscard]] ErrorAnswer error_message(std::string_view message);

// The request header that names the sending document (its `documentId`).
inline constexpr std::string_view kDocumentHeader = "Bridge-Document";

// Where a page's answers are evaluated: the web view that sent the request. Callable from any
// thread; the implementation hands the script to the UI thread, in call order.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Evaluates `script` in whatever document the web view shows then.
  virtual void evaluate_script(std::string script) = 0;
  // Evaluates `script` only if the web view still shows the document `document_id` then; in
  // any other document it does nothing. An empty id names no document: the script runs as
  // evaluate_script runs it.
  virtual void evaluate_in_document(std::string_view document_id, std::string script) {
    evaluate_script(document_id.empty() ? std::move(script)
                                        : document_guarded(document_id, script));
  }
  // Passes the value of the script expression `data` to the page callback `callback`, in
  // whatever document the web view shows then.
  virtual void run_callback(std::uint32_t callback, std::string data) {
    run_callback_in_document({}, callback, std::move(data));
  }
  // As run_callback, only while the web view still shows the document `document_id` (an empty
  // id names no document). An answer is kept apart from scripts so that answers can go to
  // the page as data for its callback function rather than as script text.
  virtual void run_callback_in_document(std::string_view document_id, std::uint32_t callback,
                                        std::string data);

  // `script` behind the test that the document is `document_id`.
  [[nodiscard]] static std::string document_guarded(std::string_view document_id,
                                                    std::string_view script);
};

// The sink of one document of a web view: its scripts are evaluated only in that document.
// With an empty id, `webview` itself.
[[nodiscard]] std::shared_ptr<PageSink> document_sink(std::shared_ptr<PageSink> webview,
                                                      std::string document_id);

// The web view and document a request came from.
struct Caller {
  std::string window_label;
  std::string webview_label;
  // The sending document's `documentId`; empty when the request named none.
  std::string document_id;
  // The sink of that document (see document_sink).
  std::shared_ptr<PageSink> page;
};

// The longest document id taken from a request; the page's own are 32 characters.
inline constexpr std::size_t kMaxDocumentIdLength = 64;

// `caller` (a web view) bound to the document the request's Bridge-Document header names. A
// missing, empty or overlong header leaves it unbound.
[[nodiscard]] Caller with_document(const Caller& caller, const Headers& headers);

}  // namespace vellico::bridge
