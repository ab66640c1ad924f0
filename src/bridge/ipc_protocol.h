// The custom-protocol transport: a POST to the `ipc` scheme, answered with an HTTP response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/request.h"
#include "bridge/types.h"

namespace vellico::bridge {

// The largest request body the bridge takes; a longer one is answered 500 without being parsed.
// Fetch request bodies (files the page uploads) travel as the body of one scheme request, so the
// cap has to leave room for large uploads; 256 MiB does, and a body that size, held once as read
// and once as passed on, still fits a desktop's memory.
inline constexpr std::size_t kMaxIpcBodySize = std::size_t{256} * 1024 * 1024;

// One scheme request as the web view hands it over. The body is read only on demand: reading
// it is expensive and, for some request bodies, unsafe in the web view, so it is asked for
// only after the request has passed the key compare and the authorization.
class IpcRequest {
 public:
  virtual ~IpcRequest() = default;
  [[nodiscard]] virtual std::string_view method() const = 0;
  // The URL path, still percent-encoded ("/plugin%3Aapp%7Cversion").
  [[nodiscard]] virtual std::string_view path() const = 0;
  [[nodiscard]] virtual const Headers& headers() const = 0;
  // Fails with a message for a body that cannot be read; may stop reading past kMaxIpcBodySize
  // and fail then. Out of memory, it may throw std::bad_alloc.
  [[nodiscard]] virtual std::expected<Bytes, std::string> read_body() = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // JSON text and plain text travel as a string, raw results as the bytes they were resolved
  // with; neither is copied on the way.
  std::variant<std::string, Bytes> body;

  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  [[nodiscard]] std::string_view body_view() const;
};

// Finishes the scheme request; called at most once, from any thread.
using HttpFinish = std::move_only_function<void(HttpResponse)>;

// How the body is to be read, from the content type.
enum class BodyEncoding { kJson, kRaw };

// Steps 3.1 to 3.6 of the request parse, plus the content-type check of step 3.7, which needs
// only the header: a type other than JSON or octet-stream is refused here.
struct ParsedHead {
  RequestHead head;
  BodyEncoding encoding;
};
[[nodiscard]] std::expected<ParsedHead, std::string> parse_ipc_head(std::string_view path,
                                                                    const Headers& headers);

// Step 3.7 for a body that was read: raw bytes kept; JSON parsed, an empty body giving {}.
[[nodiscard]] std::expected<Body, std::string> parse_ipc_body(BodyEncoding encoding, Bytes bytes);

// A decimal unsigned 32-bit number: one optional "+", then digits only, at most 4294967295.
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);

// True when every byte is tab or 0x20-0x7E, as a header value must be to be read as text.
[[nodiscard]] bool is_visible_header_value(std::string_view value);

// Handles one scheme request of the web view `caller` (nullptr when the web view is gone):
// method, parse, dispatch, and the HTTP answer. Every answer carries the CORS headers.
void handle_ipc_request(Dispatcher& dispatcher, IpcRequest& request, const Caller* caller,
                        HttpFinish finish);

}  // namespace vellico::bridge
