// The data: URL processor on arbitrary text; its MIME type must serialize to a parsable type.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/data_url/data_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web;
  const std::string text = "data:" + std::string(reinterpret_cast<const char*>(data), size);
  const auto result = data_url::process(text);
  if (!result) return 0;
  // Percent-decoding never grows the body.
  if (result->body.size() > text.size()) std::abort();
  const auto reparsed = mime::parse(mime::serialize(result->mime_type));
  if (!reparsed || *reparsed != result->mime_type) std::abort();
  return 0;
}
