// URL parsing, serializing and the setters. Every URL the API yields must serialize to ASCII
// that parses back to the same URL (the serialization is a fixed point), parsed alone, against
// a base, or after a setter ran with the input as its value. Run with -dict=tests/fuzz/url.dict.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/url/url.h"

namespace {

using vellico::web::url::parse;
using vellico::web::url::Url;

void check_fixed_point(const Url& url) {
  for (char c : url.href()) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  auto again = parse(url.href());
  if (!again || again->href() != url.href()) std::abort();
  if (again->pathname() != url.pathname() || again->host() != url.host() ||
      again->search() != url.search() || again->hash() != url.hash() ||
      again->username() != url.username() || again->password() != url.password() ||
      again->host_kind() != url.host_kind() || again->has_opaque_path() != url.has_opaque_path()) {
    std::abort();
  }
}

void apply_setter(Url& url, std::uint8_t selector, std::string_view value) {
  switch (selector % 10) {
    case 0:
      url.set_protocol(value);
      break;
    case 1:
      url.set_username(value);
      break;
    case 2:
      url.set_password(value);
      break;
    case 3:
      url.set_host(value);
      break;
    case 4:
      url.set_hostname(value);
      break;
    case 5:
      url.set_port(value);
      break;
    case 6:
      url.set_pathname(value);
      break;
    case 7:
      url.set_search(value);
      break;
    case 8:
      url.set_hash(value);
      break;
    default:
      (void)url.set_href(value);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Url kBases[] = {
      *parse("https://user:pass@example.com:8080/a/b/c?q=1#f"),
      *parse("file:///C:/dir/file"),
      *parse("sc://host/p/q"),
      *parse("sc:opaque path?q"),
      *parse("non-spec:/.//p"),
  };

  if (auto url = parse(text)) check_fixed_point(*url);
  for (const Url& base : kBases) {
    if (auto url = parse(text, &base)) check_fixed_point(*url);
  }
  if (size == 0) return 0;
  // The first byte picks a setter; the rest is its value.
  const std::string_view value = text.substr(1);
  for (const Url& base : kBases) {
    Url url = base;
    apply_setter(url, data[0], value);
    check_fixed_point(url);
  }
  return 0;
}
