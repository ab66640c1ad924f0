// The cookie file reader on arbitrary text. What it accepts must write back to a text that
// reads as the same jar: serialize(read(serialize(jar))) == serialize(jar).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fetch/cookie_file.h"
#include "web/cookie/cookie_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr web::cookie::Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13};

  auto cookies = fetch::parse_cookie_file(text, kNow);
  if (!cookies) return 0;
  web::cookie::CookieStore store;
  for (auto& cookie : *cookies) store.restore(std::move(cookie), kNow);
  const std::string written = fetch::serialize_cookie_file(store, kNow);

  auto again = fetch::parse_cookie_file(written, kNow);
  if (!again) std::abort();
  web::cookie::CookieStore reread;
  for (auto& cookie : *again) reread.restore(std::move(cookie), kNow);
  if (fetch::serialize_cookie_file(reread, kNow) != written) std::abort();
  return 0;
}
