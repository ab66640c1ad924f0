/*
 * Turns one scheme request into a command dispatch and its result into an HTTP response.
 * handle_ipc_request drives the flow: it answers OPTIONS and other methods itself, has the head
 * parsed from path and headers, asks the dispatcher to admit the request, and only then reads and
 * parses the body and dispatches. Failures found here become plain text with status 405 or 500,
 * whereas whatever comes through the responder is sent with status 200 and marked in the
 * `Bridge-Response` header. The finish function moves into shared ownership once the head has
 * parsed, because two later paths may need it.
 */
#include "bridge/ipc_protocol.h"

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <new>

#include "web/json/reader.h"
#include "web/mime/mime_type.h"
#include "web/url/percent_encoding.h"
#include "web/url/unicode.h"

namespace vellico::bridge {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kOctetStreamType = "application/octet-stream";
constexpr std::string_view kTextPlain = "text/plain";

// Common start of the responses built here. Without the expose header, a cross-origin page script
// could not read `Bridge-Response` and so could not tell a result from an error.
HttpResponse base_response(int status) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "Bridge-Response"}};
  return response;
}

HttpResponse text_response(int status, std::string text) {
  HttpResponse response = base_response(status);
  response.headers.emplace_back("Content-Type", kTextPlain);
  response.body = std::move(text);
  return response;
}

// Encodes a command's outcome. The status is 200 for an error answer too, so the page has to look
// at `Bridge-Response`: JSON and raw bytes carry "ok", the remaining alternative carries "error"
// with a JSON body. The payload is moved out of `answer`, which avoids copying a large result.
HttpResponse answer_response(Response answer) {
  HttpResponse response = base_response(200);
  std::visit(
      [&](auto&& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, JsonAnswer>) {
          response.headers.emplace_back("Content-Type", kJsonType);
          response.headers.emplace_back("Bridge-Response", "ok");
          response.body = std::move(value.json);
        } else if constexpr (std::is_same_v<T, BytesAnswer>) {
          response.headers.emplace_back("Content-Type", kOctetStreamType);
          response.headers.emplace_back("Bridge-Response", "ok");
          response.body = std::move(value.bytes);
        } else {
          response.headers.emplace_back("Content-Type", kJsonType);
          response.headers.emplace_back("Bridge-Response", "error");
          response.body = std::move(value.json);
        }
      },
      std::move(answer));
  return response;
}

// Steps 3.5 and 3.6: the two callback-id headers.
std::expected<std::uint32_t, std::string> callback_header(const Headers& headers,
                                                          std::string_view name,
                                                          std::string_view label) {
  auto value = headers.find(name);
  if (!value) return std::unexpected(fmt::format("missing {} header", name));
  if (!is_visible_header_value(*value)) {
    return std::unexpected(fmt::format("{} header value must be a string", label));
  }
  auto number = parse_u32(*value);
  if (!number)
    return std::unexpected(fmt::format("{} header value must be a numeric string", label));
  return *number;
}

// Step 3.7 for an admitted request: the body read and parsed, within the size cap. Running out
// of memory here fails this request only.
std::expected<Body, std::string> read_admitted_body(IpcRequest& request, BodyEncoding encoding) {
  // The try covers the parse as well as the read, since building the JSON value allocates on top
  // of the bytes already held.
  try {
    auto bytes = request.read_body();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The size is tested again here because read_body may stop at the cap but need not. A body of
    // exactly 268435456 bytes passes; one byte more is refused before any parsing.
    if (bytes->size() > kMaxIpcBodySize) {
      return std::unexpected(
          fmt::format("request body is larger than the limit of {} bytes", kMaxIpcBodySize));
    }
    return parse_ipc_body(encoding, std::move(*bytes));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to read the request body"));
  }
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

// The view points into `body`, so it is valid only while the response lives and its body is left
// unchanged.
std::string_view HttpResponse::body_view() const {
  if (const auto* text = std::get_if<std::string>(&body)) return *text;
  const auto& bytes = std::get<Bytes>(body);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_visible_header_value(std::string_view value) {
  for (char c : value) {
    // Widening through unsigned char gives bytes above 0x7F their real value: 0xC3 compares as 195
    // and fails the upper bound, so UTF-8 text outside ASCII is refused. An empty value passes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// "+7" gives 7, while "", "+", "++7", "-1" and " 7" give nothing. Leading zeros are accepted, so
// "007" is 7 as well.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit accumulator from overflowing however long the text
    // is. For "4294967296" the value is 429496729 before the last digit and 4294967296 after it,
    // one above the maximum, so the result is empty.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<ParsedHead, std::string> parse_ipc_head(std::string_view path,
                                                      const Headers& headers) {
  // 1. Command: the path without one leading "/", percent-decoded, ill-formed UTF-8 repaired.
  if (path.starts_with('/')) path.remove_prefix(1);
  // The slash is stripped before decoding, so only a literal one is dropped:
  // "/plugin%3Aapp%7Cversion" becomes "plugin:app|version", while "%2Fx" keeps its slash and
  // becomes "/x".
  std::string command = web::url::repair_utf8(web::url::percent_decode(path));

  // 2. Content type. Absent or not plain text: raw bytes.
  std::optional<web::mime::MimeType> content_type;
  // A value with bytes outside the visible range is treated like an absent header, but a visible
  // value that does not parse as a MIME type fails the request.
  if (auto value = headers.find("Content-Type"); value && is_visible_header_value(*value)) {
    auto parsed = web::mime::parse(*value);
    if (!parsed) return std::unexpected(std::string("unknown content type"));
    content_type = std::move(*parsed);
  }

  // 3. Invoke key.
  auto key = headers.find("Bridge-Invoke-Key");
  // Only presence and readability are settled here. The key travels on in the head, and a wrong
  // one is not detected by this function.
  if (!key) return std::unexpected(std::string("missing Bridge-Invoke-Key header"));
  if (!is_visible_header_value(*key)) {
    return std::unexpected(std::string("Bridge invoke key header value must be a string"));
  }

  // 4. Origin.
  auto origin_text = headers.find("Origin");
  if (!origin_text) return std::unexpected(std::string("missing Origin header"));
  if (!is_visible_header_value(*origin_text)) {
    return std::unexpected(std::string("Origin header value must be a string"));
  }
  auto origin = web::url::parse(*origin_text);
  if (!origin) return std::unexpected(std::string("Origin header is not a valid URL"));

  // 5, 6. Callback ids.
  auto callback = callback_header(headers, "Bridge-Callback", "Bridge callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  auto error = callback_header(headers, "Bridge-Error", "Bridge error");
  if (!error) return std::unexpected(std::move(error.error()));

  // 7, the part that needs only the header: which body encoding, if any, is implemented. It is
  // checked here, with the headers, so a request of another type is answered without its body
  // ever being read.
  BodyEncoding encoding = BodyEncoding::kRaw;
  // The essence leaves out parameters, so "application/json; charset=utf-8" still selects JSON.
  // With no content type at all, the encoding stays raw.
  if (content_type) {
    const std::string essence = content_type->essence();
    if (essence == kJsonType) {
      encoding = BodyEncoding::kJson;
    } else if (essence != kOctetStreamType) {
      return std::unexpected(
          fmt::format("content type {} is not implemented", web::mime::serialize(*content_type)));
    }
  }

  return ParsedHead{
      .head =
          RequestHead{
              .command = std::move(command),
              .callback = *callback,
              .error = *error,
              .origin = std::move(*origin),
              .headers = headers,
              .invoke_key = std::string(*key),
          },
      .encoding = encoding,
  };
}

std::expected<Body, std::string> parse_ipc_body(BodyEncoding encoding, Bytes bytes) {
  // Raw comes before the empty check on purpose: an empty raw body stays empty bytes, and only an
  // empty JSON body turns into an object.
  if (encoding == BodyEncoding::kRaw) return Body(std::move(bytes));
  if (bytes.empty()) return Body(nlohmann::json::object());
  auto value = web::json::parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!value) return std::unexpected(std::move(value.error().message));
  return Body(std::move(*value));
}

void handle_ipc_request(Dispatcher& dispatcher, IpcRequest& request, const Caller* caller,
                        HttpFinish finish) {
  // 1. Method.
  if (request.method() == "OPTIONS") {
    // A preflight is answered before the caller is looked at, so it succeeds even when the web
    // view is gone. The wildcard is what lets the page send the bridge's own headers in the POST
    // that follows.
    HttpResponse response = base_response(200);
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    finish(std::move(response));
    return;
  }
  if (request.method() != "POST") {
    finish(text_response(405, "only POST and OPTIONS are allowed"));
    return;
  }

  // 2. The calling web view.
  if (caller == nullptr) {
    finish(text_response(500, "failed to acquire webview reference"));
    return;
  }

  // 3. The head; the body waits until the request is admitted.
  auto parsed = parse_ipc_head(request.path(), request.headers());
  if (!parsed) {
    finish(text_response(500, std::move(parsed.error())));
    return;
  }

  // The finish function is shared by the responder and the body-parse failure below; only
  // one of them ever runs.
  auto shared_finish = std::make_shared<HttpFinish>(std::move(finish));
  // From here on `finish` has been moved from and must not be called; later answers go through the
  // responder or `shared_finish`.
  Responder responder(
      [shared_finish](Response answer) { (*shared_finish)(answer_response(std::move(answer))); });

  // The key compare and the authorization come before the body is read, so a request that
  // carries the wrong key or is refused never has its body touched.
  const Caller sender = with_document(*caller, parsed->head.headers);
  // `sender` has to be built before this call, because it reads the headers of the head that is
  // moved away here. The responder moves along too, so when nothing is admitted this function
  // returns without answering.
  auto admitted = dispatcher.admit(std::move(parsed->head), sender, std::move(responder));
  if (!admitted) return;

  // Stays null for a command that does not read its body; such a request is dispatched without
  // read_body being called.
  Body body = nlohmann::json(nullptr);
  if (admitted->reads_body()) {
    auto parsed_body = read_admitted_body(request, parsed->encoding);
    // The admitted request is dropped without being dispatched, which is why finishing directly
    // cannot collide with an answer from the responder.
    if (!parsed_body) {
      (*shared_finish)(text_response(500, std::move(parsed_body.error())));
      return;
    }
    body = std::move(*parsed_body);
  }
  dispatcher.dispatch(std::move(*admitted), std::move(body));
}

}  // namespace vellico::bridge
