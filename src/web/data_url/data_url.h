// The data: URL processor of the WHATWG Fetch Standard
// (https://fetch.spec.whatwg.org/#data-url-processor).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "web/mime/mime_type.h"
#include "web/url/url.h"

namespace vellico::web::data_url {

// https://fetch.spec.whatwg.org/#data-url-struct
struct DataUrl {
  mime::MimeType mime_type;
  std::vector<std::uint8_t> body;

  friend bool operator==(const DataUrl&, const DataUrl&) = default;
};

// Why processing failed. The standard has one failure; it is split here because callers
// report a body that is not base64 apart from a URL that is not a data: URL at all.
enum class ProcessError {
  kNotDataUrl,     // the scheme is not "data"
  kMissingComma,   // no U+002C (,) ends the MIME type
  kInvalidBase64,  // ";base64" body that forgiving-base64 decode rejects
};

// The MIME type the processor falls back to: text/plain;charset=US-ASCII.
[[nodiscard]] mime::MimeType default_mime_type();

// https://fetch.spec.whatwg.org/#data-url-processor for a parsed URL. Callers map the errors
// to their messages: kInvalidBase64 is a body that cannot be decoded into bytes, the others
// a URL that cannot be processed.
[[nodiscard]] std::expected<DataUrl, ProcessError> process(const url::Url& data_url);

// The processor from its step 2 on: `serialized_url` is the URL serializer's output for a
// data: URL with "exclude fragment" set, so it is ASCII and begins with "data:".
[[nodiscard]] std::expected<DataUrl, ProcessError> process(std::string_view serialized_url);

}  // namespace vellico::web::data_url
