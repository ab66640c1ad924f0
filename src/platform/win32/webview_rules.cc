#include "platform/win32/webview_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "web/http_status/http_status.h"
#include "web/json/reader.h"

namespace vellico::platform::win32 {
namespace {

constexpr std::string_view kHostSuffix = ".localhost";

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

// RFC 3986 section 3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool is_scheme(std::string_view text) {
  if (text.empty()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text.front())) return false;
  return std::ranges::all_of(text, [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// RFC 9110 section 5.6.2: token = 1*tchar
bool is_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

}  // namespace

std::string host_scheme_filter(std::string_view scheme) {
  std::string filter = "http://";
  filter += lower(scheme);
  filter += kHostSuffix;
  filter += "/*";
  return filter;
}

std::optional<HostSchemeTarget> host_scheme_target(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  if (!starts_with_ignoring_case(url, kHttp)) return std::nullopt;
  url.remove_prefix(kHttp.size());
  const auto authority_end = std::min(url.find_first_of("/?#"), url.size());
  const std::string_view authority = url.substr(0, authority_end);
  if (authority.size() <= kHostSuffix.size()) return std::nullopt;
  const std::string_view label = authority.substr(0, authority.size() - kHostSuffix.size());
  if (!starts_with_ignoring_case(authority.substr(label.size()), kHostSuffix) ||
      !is_scheme(label)) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(authority_end);
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  return HostSchemeTarget{.scheme = lower(label), .path = rest.empty() ? "/" : std::string(rest)};
}

bool web_view_loads(std::string_view url) {
  constexpr std::array<std::string_view, 7> kLoadable = {"http", "https", "about",     "data",
                                                         "blob", "file",  "javascript"};
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;  // not absolute: nothing to hand over
  const std::string scheme = lower(url.substr(0, colon));
  return std::ranges::find(kLoadable, scheme) != kLoadable.end();
}

std::string response_header_block(const HeaderList& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    if (!is_token(name) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      continue;
    }
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return block;
}

std::string_view reason_phrase(int status) {
  if (status < 0 || status > 0xFFFF) return {};
  return web::http_status::reason_phrase(static_cast<std::uint16_t>(status));
}

std::string top_frame_only(std::string_view script) {
  std::string guarded = "if (window === window.top) (function () {\n";
  guarded += script;
  guarded += "\n}).call(this);\n";
  return guarded;
}

std::optional<std::string> decode_json_string(std::string_view json) {
  auto value = web::json::parse(json);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace vellico::platform::win32
