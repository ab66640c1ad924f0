// The URL record and the basic URL parser with its state override, for algorithms of other
// standards that run the parser on a record directly (URLPattern's canonicalization runs it on
// dummy records whose scheme it sets by hand, and needs its failure result). Everything else
// should use Url and its setters (url.h).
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
// trailing C0 controls and spaces; with one, `url` is modified in place, and changes made
// before the parser returns stay, whether it returns success or failure. ASCII tabs and
// newlines are always removed; ill-formed UTF-8 counts as U+FFFD. With a state override,
// success is the standard's plain "return" and failure its "return failure".
[[nodiscard]] std::expected<void, ParseError> basic_parse(std::string_view input, const Url* base,
                                                          UrlRecord& url,
                                                          std::optional<State> state_override);

}  // namespace vellico::web::url
