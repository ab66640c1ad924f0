// Set-Cookie parsing and storage of arbitrary header values, and the cookie-date parser.
// Whatever is stored must come back out as a Cookie header free of control characters.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/cookie/cookie_date.h"
#include "web/cookie/cookie_store.h"
#include "web/cookie/set_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::web::cookie;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13};

  if (auto date = parse_cookie_date(text)) {
    if (*date < kEarliestTime || *date > kLatestTime) std::abort();
    if (parse_cookie_date(format_http_date(*date)) != date) std::abort();
  }

  auto parsed = parse_set_cookie(text);
  if (!parsed) return 0;
  if (parsed->name.empty()) std::abort();

  CookieStore store;
  const Request request = make_request("http", "sub.example.com", "/a/b");
  store.store(*parsed, request, kNow);
  for (const Request& read : {request, make_request("https", "sub.example.com", "/"),
                              make_request("http", "example.com", "/a/b/c")}) {
    const auto header = store.cookie_header(read, kNow);
    if (!header) continue;
    for (char c : *header) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) std::abort();
    }
  }
  return 0;
}
