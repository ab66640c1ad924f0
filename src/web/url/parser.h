// Internal: the URL record the basic URL parser works on, and the parser itself.
// Not for use outside src/web/url/; everyone else works with Url.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/url/host.h"
#include "web/url/url.h"

namespace vellico::web::url {

// https://url.spec.whatwg.org/#concept-url
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  Host host;  // kind kNone is the null host
  std::optional<std::uint16_t> port;
  // The path: the opaque path itself when `opaque_path`, otherwise every segment preceded by
  // "/" ("" is the empty list, "/" the list holding one empty segment), which is also its
  // serialization.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// https://url.spec.whatwg.org/#scheme-start-state and the states after it.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// https://url.spec.whatwg.org/#concept-basic-url-parser
// Without a state override, `url` must be a fresh record and `input` is trimmed of leading and
// trailing C0 controls and spaces; with one, `url` is modified in place. ASCII tabs and
// newlines are always removed. `input` must be well-formed UTF-8.
[[nodiscard]] std::expected<void, ParseError> basic_parse(std::string_view input, const Url* base,
                                                          UrlRecord& url,
                                                          std::optional<State> state_override);

}  // namespace vellico::web::url
