// The fetch command's ClientConfig reading and header rules on arbitrary text. Whatever is
// accepted must hold the rules: kept header names are lower-case and never forbidden, no value
// can start a new header line, and a URL's credentials never survive into the request URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fetch/request_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = fetch::parse_client_config(text);
  if (!config) return 0;
  if (auto headers = fetch::page_headers(config->headers)) {
    for (const auto& [name, value] : *headers) {
      if (fetch::is_forbidden_header(name)) std::abort();
      for (const char c : name) {
        if (c >= 'A' && c <= 'Z') std::abort();
      }
      if (value.find_first_of("\r\n") != std::string::npos) std::abort();
    }
  }
  if (auto url = web::url::parse(config->url)) {
    auto taken = fetch::take_credentials(std::move(*url));
    if (taken.url.includes_credentials()) std::abort();
  }
  return 0;
}
