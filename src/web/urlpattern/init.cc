// Processing of URLPatternInit dictionaries
// (https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit).
#include "web/urlpattern/init.h"

#include "web/url/url.h"
#include "web/urlpattern/canonicalize.h"
#include "web/urlpattern/pattern_parser.h"

namespace vellico::web::urlpattern {

// Turns a dictionary of URL parts, with an optional base URL, into one whose values are either
// pattern text or canonical URL components. process_init fills the result in layers: the defaults,
// then what the base URL lends, then the caller's own values, so a later layer overwrites an
// earlier one. The helpers strip delimiters and, for kUrl, pass the value to the canonicalizers;
// store writes the outcome into its slot or hands back the error, which ends processing. The
// protocol has to be settled before port and pathname, because both are processed in the light of
// it.
std::optional<std::string>& member(UrlPatternInit& init, ComponentName name) {
  switch (name) {
    case ComponentName::kProtocol:
      return init.protocol;
    case ComponentName::kUsername:
      return init.username;
    case ComponentName::kPassword:
      return init.password;
    case ComponentName::kHostname:
      return init.hostname;
    case ComponentName::kPort:
      return init.port;
    case ComponentName::kPathname:
      return init.pathname;
    case ComponentName::kSearch:
      return init.search;
    case ComponentName::kHash:
      break;
  }
  return init.hash;
}

const std::optional<std::string>& member(const UrlPatternInit& init, ComponentName name) {
  // The cast selects the non-const overload; without it this call would pick itself and recurse
  // forever. That overload only returns a reference, and the return type makes it const again.
  return member(const_cast<UrlPatternInit&>(init), name);
}

bool is_special_scheme(std::string_view scheme) {
  return url::is_special_scheme(scheme);
}

namespace {

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // Base URL text is literal, so pattern mode escapes it: a base path "/a(b)" becomes "/a\(b\)"
  // and does not open a group.
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  // Pattern text may hide the leading slash behind an escape or a group, so "\/a" and "{/a}?" also
  // count as absolute, but only for kPattern.
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

using Result = std::expected<std::string, Error>;

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init and the functions after it.
Result process_protocol(std::string_view value, InitType type) {
  // One trailing colon is dropped in both modes, so "https:" and "https" give the same result.
  if (value.ends_with(':')) value.remove_suffix(1);
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_protocol(value);
}
Result process_username(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_username(value);
}
Result process_password(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_password(value);
}
Result process_hostname(std::string_view value, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_hostname(value);
}
Result process_port(std::string_view value, std::string_view protocol, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_port(value, protocol);
}
Result process_pathname(std::string_view value, std::string_view protocol, InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  // An empty protocol is treated like a special scheme; only a known, non-special one selects the
  // opaque form.
  if (protocol.empty() || is_special_scheme(protocol)) return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}
Result process_search(std::string_view value, InitType type) {
  if (value.starts_with('?')) value.remove_prefix(1);
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_search(value);
}
Result process_hash(std::string_view value, InitType type) {
  if (value.starts_with('#')) value.remove_prefix(1);
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_hash(value);
}

// Stores a processed value, or passes its error on.
bool store(std::optional<std::string>& slot, Result value, Error& error) {
  // On failure the slot keeps its earlier value and only `error` changes.
  if (!value) {
    error = value.error();
    return false;
  }
  slot = std::move(*value);
  return true;
}

}  // namespace

std::expected<UrlPatternInit, Error> process_init(
    const UrlPatternInit& init, InitType type,
    const std::array<std::optional<std::string_view>, kComponentCount>& defaults) {
  UrlPatternInit result;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    // The cast relies on ComponentName listing the components in the same order as the array's
    // indexes.
    if (defaults[i]) member(result, static_cast<ComponentName>(i)) = std::string(*defaults[i]);
  }
  std::optional<url::Url> base_url;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return std::unexpected(Error::kInvalidBaseUrl);
    base_url = std::move(*parsed);
    const url::Url& base = *base_url;
    // Each flag means "this component or an earlier one was given", which stops inheritance from
    // there on. With only a pathname in init, protocol, hostname and port come from the base,
    // while search and hash do not.
    const bool protocol = init.protocol.has_value();
    const bool hostname = protocol || init.hostname.has_value();
    const bool port = hostname || init.port.has_value();
    const bool pathname = port || init.pathname.has_value();
    const bool search = pathname || init.search.has_value();
    const bool hash = search || init.hash.has_value();
    if (!protocol) result.protocol = process_base_url_string(base.scheme(), type);
    // Credentials are inherited only for kUrl; a pattern never picks them up from its base URL.
    // The password also needs the username to be absent from init.
    if (type != InitType::kPattern && !port && !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    if (type != InitType::kPattern && !port && !init.username && !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    if (!hostname) result.hostname = process_base_url_string(base.hostname(), type);
    if (!port) result.port = std::string(base.port());
    if (!pathname) result.pathname = process_base_url_string(base.pathname(), type);
    // A base without a query yields an empty string here, not an absent member; the fragment below
    // works the same way.
    if (!search) result.search = process_base_url_string(base.query().value_or(""), type);
    if (!hash) result.hash = process_base_url_string(base.fragment().value_or(""), type);
  }
  Error error = Error::kInvalidComponent;
  if (init.protocol && !store(result.protocol, process_protocol(*init.protocol, type), error)) {
    return std::unexpected(error);
  }
  if (init.username && !store(result.username, process_username(*init.username, type), error)) {
    return std::unexpected(error);
  }
  if (init.password && !store(result.password, process_password(*init.password, type), error)) {
    return std::unexpected(error);
  }
  if (init.hostname && !store(result.hostname, process_hostname(*init.hostname, type), error)) {
    return std::unexpected(error);
  }
  // Read only now, so that it holds the processed protocol, or else the inherited or default one.
  const std::string protocol = result.protocol.value_or("");
  if (init.port && !store(result.port, process_port(*init.port, protocol, type), error)) {
    return std::unexpected(error);
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      // Replaces everything after the base path's last slash: base "/a/c" with "b" gives "/a/b",
      // and with "" gives "/a/". The base part is already escaped in pattern mode, and escaping
      // leaves slashes alone.
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    if (!store(result.pathname, process_pathname(pathname, protocol, type), error)) {
      return std::unexpected(error);
    }
  }
  if (init.search && !store(result.search, process_search(*init.search, type), error)) {
    return std::unexpected(error);
  }
  if (init.hash && !store(result.hash, process_hash(*init.hash, type), error)) {
    return std::unexpected(error);
  }
  return result;
}

}  // namespace vellico::web::urlpattern
