#include "web/data_url/data_url.h"

#include <string>
#include <utility>

#include "web/base64/base64.h"
#include "web/url/percent_encoding.h"

namespace vellico::web::data_url {
namespace {

constexpr std::string_view kScheme = "data:";

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool ends_with_base64_marker(std::string_view mime_type, std::size_t& marker_start) {
  // U+003B (;), zero or more U+0020 SPACE, then an ASCII case-insensitive "base64".
  constexpr std::string_view kBase64 = "base64";
  if (mime_type.size() < kBase64.size() + 1) return false;
  const std::string_view tail = mime_type.substr(mime_type.size() - kBase64.size());
  for (std::size_t i = 0; i < kBase64.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBase64[i]) return false;
  }
  std::size_t i = mime_type.size() - kBase64.size();
  while (i > 0 && mime_type[i - 1] == ' ') --i;
  if (i == 0 || mime_type[i - 1] != ';') return false;
  marker_start = i - 1;
  return true;
}

}  // namespace

mime::MimeType default_mime_type() {
  return {"text", "plain", {{"charset", "US-ASCII"}}};
}

std::expected<DataUrl, ProcessError> process(const url::Url& data_url) {
  // 1. Assert: dataURL's scheme is "data".
  if (data_url.scheme() != "data") return std::unexpected(ProcessError::kNotDataUrl);
  // 2. Let input be the result of running the URL serializer on dataURL with exclude fragment
  //    set to true.
  return process(data_url.href_without_fragment());
}

// https://fetch.spec.whatwg.org/#data-url-processor
std::expected<DataUrl, ProcessError> process(std::string_view input) {
  // (Steps 1 and 2 are the overload above.)
  // 3. Remove the leading "data:" from input.
  if (!input.starts_with(kScheme)) return std::unexpected(ProcessError::kNotDataUrl);
  input.remove_prefix(kScheme.size());
  // 4. Let position point at the start of input.
  // 5. Let mimeType be the result of collecting a sequence of code points that are not equal
  //    to U+002C (,), given position.
  const std::size_t comma = input.find(',');
  std::string_view mime_type = input.substr(0, comma);
  // 6. Strip leading and trailing ASCII whitespace from mimeType.
  while (!mime_type.empty() && is_ascii_whitespace(mime_type.front())) mime_type.remove_prefix(1);
  while (!mime_type.empty() && is_ascii_whitespace(mime_type.back())) mime_type.remove_suffix(1);
  // 7. If position is past the end of input, then return failure.
  if (comma == std::string_view::npos) return std::unexpected(ProcessError::kMissingComma);
  // 8. Advance position by 1. 9. Let encodedBody be the remainder of input.
  const std::string_view encoded_body = input.substr(comma + 1);
  // 10. Let body be the percent-decoding of encodedBody.
  const std::string percent_decoded = url::percent_decode(encoded_body);
  std::vector<std::uint8_t> body;
  // 11. If mimeType ends with U+003B (;), followed by zero or more U+0020 SPACE, followed by an
  //     ASCII case-insensitive match for "base64", then:
  if (std::size_t marker_start = 0; ends_with_base64_marker(mime_type, marker_start)) {
    // 1. Let stringBody be the isomorphic decode of body.
    // 2. Set body to the forgiving-base64 decode of stringBody.
    //    (Bytes stand for their isomorphic code points: see base64::forgiving_decode.)
    auto decoded = base64::forgiving_decode(percent_decoded);
    // 3. If body is failure, then return failure.
    if (!decoded) return std::unexpected(ProcessError::kInvalidBase64);
    body = std::move(*decoded);
    // 4. Remove the last 6 code points from mimeType. 5. Remove trailing U+0020 SPACE code
    //    points from mimeType, if any. 6. Remove the last U+003B (;) from mimeType.
    mime_type = mime_type.substr(0, marker_start);
  } else {
    body.assign(percent_decoded.begin(), percent_decoded.end());
  }
  // 12. If mimeType starts with ";", then prepend "text/plain" to mimeType.
  std::string mime_text(mime_type);
  if (mime_text.starts_with(';')) mime_text.insert(0, "text/plain");
  // 13. Let mimeTypeRecord be the result of parsing mimeType.
  auto record = mime::parse(mime_text);
  // 14. If mimeTypeRecord is failure, then set mimeTypeRecord to text/plain;charset=US-ASCII.
  // 15. Return a new data: URL struct whose MIME type is mimeTypeRecord and body is body.
  return DataUrl{record ? std::move(*record) : default_mime_type(), std::move(body)};
}

}  // namespace vellico::web::data_url
