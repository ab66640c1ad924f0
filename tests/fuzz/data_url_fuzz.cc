// The data: URL processor on arbitrary text after "data:", both on the text as it is and
// through the URL parser; the MIME type must serialize to a parsable type.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/data_url/data_url.h"
#include "web/url/url.h"

namespace {

void check(const std::expected<vellico::web::data_url::DataUrl,
                               vellico::web::data_url::ProcessError>& result,
           std::size_t text_size) {
  using namespace vellico::web;
  if (!result) return;
  // Percent-decoding never grows the body.
  if (result->body.size() > text_size) std::abort();
  const auto reparsed = mime::parse(mime::serialize(result->mime_type));
  if (!reparsed || *reparsed != result->mime_type) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web;
  const std::string text = "data:" + std::string(reinterpret_cast<const char*>(data), size);
  check(data_url::process(std::string_view(text)), text.size());
  if (const auto parsed = url::parse(text)) {
    check(data_url::process(*parsed), parsed->href().size());
  }
  return 0;
}
