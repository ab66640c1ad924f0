// What the web view layer offers the bridge: host-served URL schemes, and a message channel
// from the page whose sender the page cannot forge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellico::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeResponse {
  int status = 200;
  // Every header the page should see, Content-Type included.
  HeaderList headers;
  std::variant<std::string, std::vector<std::uint8_t>> body;
};

// The most of a scheme request's body that read_body() takes in; a longer body fails the read.
// Fetch request bodies (files the page uploads) travel as such a body, so the ceiling is high;
// without one, any frame could make the UI thread hold a body of any size.
inline constexpr std::size_t kMaxSchemeRequestBody = std::size_t{256} * 1024 * 1024;

// One request to a host-served scheme. Handed to the handler on the UI thread; the handler may
// keep it and finish it later from any thread.
class SchemeRequest {
 public:
  virtual ~SchemeRequest() = default;
  [[nodiscard]] virtual std::string_view method() const = 0;
  // The URL path, still percent-encoded.
  [[nodiscard]] virtual std::string_view path() const = 0;
  [[nodiscard]] virtual const HeaderList& headers() const = 0;
  // The label of the web view that sent the request; nothing when it no longer exists.
  [[nodiscard]] virtual const std::optional<std::string>& webview_label() const = 0;
  // Reads the whole body; UI thread. Some bodies are unsafe for the web view to hand over, so
  // the body is read only for a request that has proven it comes from the bridge's own script.
  // A body longer than kMaxSchemeRequestBody, or one there is no memory for, fails the read.
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, std::string> read_body() = 0;
  // Answers the request; at most once, from any thread (the answer is handed to the UI thread).
  // A request dropped without an answer is left to the web view.
  virtual void finish(SchemeResponse response) = 0;
};

using SchemeHandler = std::function<void(std::unique_ptr<SchemeRequest> request)>;

// One message a page posted with `window.ipc.postMessage`, with the URL of the document that
// posted it, as the web view layer read it at that moment (never a value the page supplied).
struct PageMessage {
  std::string webview_label;
  std::string document_url;
  std::string text;
};

// Runs on the UI thread.
using MessageHandler = std::function<void(PageMessage message)>;

}  // namespace vellico::platform
