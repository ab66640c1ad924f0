/*
 * Converts text between the forms the program uses and those the web view takes or returns,
 * keeping no state between calls. host_scheme_filter builds the pattern under which requests are
 * registered, and host_scheme_target later takes a matching URL apart, so both must agree on the
 * suffix and on lower-case schemes. The header, reason phrase and script helpers prepare text on
 * its way to the runtime, while decode_json_string reads a script's result on its way back. Input
 * that does not fit comes back as nullopt, an empty view or an omitted header.
 */
#include "platform/win32/webview_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "web/http_status/http_status.h"

namespace vellico::platform::win32 {
namespace {

constexpr std::string_view kHostSuffix = ".localhost";

// Folds ASCII only and ignores the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // The size test must come first: std::equal reads prefix.size() characters from text without
  // checking its end.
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

// Expects a code point up to 0x10FFFF that is not a surrogate; decode_json_string ensures both.
// For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads the first four characters and ignores the rest, so the caller must drop those four itself.
std::optional<std::uint32_t> hex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text.substr(0, 4)) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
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
  // Without a delimiter find_first_of returns npos; clamping it to the size keeps the later
  // substr(authority_end) from throwing.
  const auto authority_end = std::min(url.find_first_of("/?#"), url.size());
  const std::string_view authority = url.substr(0, authority_end);
  // Requires at least one character before the suffix, and keeps the subtraction below from
  // wrapping around.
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
    // The explicit length 3 keeps the NUL in the search set; a view made from the bare literal
    // would end before it.
    if (!is_token(name) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      continue;
    }
    // Separates from the last header kept, so an omitted one leaves no blank line and the block
    // has no trailing CRLF.
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return block;
}

std::string_view reason_phrase(int status) {
  // Checked before narrowing to 16 bits, where 65736 would otherwise wrap to 200.
  if (status < 0 || status > 0xFFFF) return {};
  return web::http_status::reason_phrase(static_cast<std::uint16_t>(status));
}

std::string top_frame_only(std::string_view script) {
  std::string guarded = "if (window === window.top) (function () {\n";
  guarded += script;
  // The leading newline ends a `//` comment on the script's last line, which would otherwise
  // swallow the closing brace.
  guarded += "\n}).call(this);\n";
  return guarded;
}

// RFC 8259 section 7 (strings), for one string value with optional surrounding white space.
std::optional<std::string> decode_json_string(std::string_view json) {
  while (!json.empty() && is_json_space(json.front())) json.remove_prefix(1);
  while (!json.empty() && is_json_space(json.back())) json.remove_suffix(1);
  // A lone quote is both front and back, so the size test is what rejects it.
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  std::string_view body = json.substr(1, json.size() - 2);
  std::string out;
  // Enough for any result, since no escape decodes to more bytes than it occupies.
  out.reserve(body.size());
  while (!body.empty()) {
    const char c = body.front();
    body.remove_prefix(1);
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // refused as control characters.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // The backslash escaped the final quote, so the string was never closed.
    if (body.empty()) return std::nullopt;
    const char escape = body.front();
    body.remove_prefix(1);
    switch (escape) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto unit = hex4(body);
        if (!unit) return std::nullopt;
        body.remove_prefix(4);
        std::uint32_t code = *unit;
        if (code >= 0xD800 && code <= 0xDBFF && body.size() >= 6 && body.substr(0, 2) == "\\u") {
          if (auto low = hex4(body.substr(2)); low && *low >= 0xDC00 && *low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            body.remove_prefix(6);
          }
        }
        // Has to follow the pairing step: joined pairs are now at least 0x10000, so only unpaired
        // halves, which UTF-8 cannot encode, are replaced.
        if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
        append_utf8(out, code);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace vellico::platform::win32
