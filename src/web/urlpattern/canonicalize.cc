// Canonicalization through the URL parser: each value runs through the basic URL parser with a
// state override on a dummy URL record.
// URLPattern Standard, section 4.3: https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#include "web/urlpattern/canonicalize.h"

#include "web/url/host.h"
#include "web/url/parser.h"
#include "web/url/percent_encoding.h"

namespace vellico::web::urlpattern {

namespace {

namespace url = vellico::web::url;

std::expected<void, Error> run_parser(std::string_view value, url::UrlRecord& record,
                                      url::State state) {
  if (!url::basic_parse(value, nullptr, record, state)) {
    return std::unexpected(Error::kInvalidComponent);
  }
  return {};
}

bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::expected<std::string, Error> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  url::UrlRecord record;
  const std::string input = std::string(value) + "://dummy.test";
  if (!url::basic_parse(input, nullptr, record, std::nullopt)) {
    return std::unexpected(Error::kInvalidComponent);
  }
  return record.scheme;
}

std::expected<std::string, Error> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  return url::utf8_percent_encode(value, url::kUserinfoSet);
}

std::expected<std::string, Error> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  return url::utf8_percent_encode(value, url::kUserinfoSet);
}

namespace {

// Runs the hostname state on a dummy special URL (so that the host parser applies domain to
// ASCII and the IPv4 parser, as it does for the special URLs almost every pattern is about).
std::expected<url::Host, Error> parse_hostname(std::string_view value) {
  url::UrlRecord record;
  record.scheme = "https";
  if (auto parsed = run_parser(value, record, url::State::kHostname); !parsed) {
    return std::unexpected(parsed.error());
  }
  // The hostname state stops at a ":" without setting a host; the value is then not a host.
  if (record.host.kind == url::HostKind::kNone) return std::unexpected(Error::kInvalidComponent);
  return std::move(record.host);
}

}  // namespace

std::expected<std::string, Error> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto host = parse_hostname(value);
  if (!host) return std::unexpected(host.error());
  return std::move(host->serialized);
}

// The standard canonicalizes every piece of fixed text in a hostname pattern with the host
// parser, so the "10." of "10.*.*.*" ends in a number, is read as the IPv4 address 0.0.0.10,
// and the pattern can never match 10.1.2.3. The fetch scope's private-network patterns
// ("http://10.*.*.*:*", "http://192.168.*.*:*", ...) rely on the fragment staying literal, so
// a fragment that the host parser reads as an IPv4 address (or rejects as a malformed one) is
// canonicalized as a domain instead: percent-decoded, then domain to ASCII. UrlPattern uses
// this only for hostname patterns that have a wildcard or a group; a hostname pattern of fixed
// text alone ("127.0.0.1", "0x7f.1") is canonicalized exactly as the standard says.
std::expected<std::string, Error> canonicalize_hostname_fragment(std::string_view value) {
  if (value.empty()) return std::string();
  auto host = parse_hostname(value);
  if (host && host->kind != url::HostKind::kIPv4) return std::move(host->serialized);
  auto domain = url::domain_to_ascii(url::percent_decode(value));
  if (!domain) return std::unexpected(Error::kInvalidComponent);
  // Any other failure of the host parser stands.
  if (!host && !url::ends_in_a_number(*domain)) return std::unexpected(host.error());
  return std::move(*domain);
}

std::expected<std::string, Error> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return std::unexpected(Error::kInvalidComponent);
    }
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

std::expected<std::string, Error> canonicalize_port(std::string_view value,
                                                    std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  url::UrlRecord record;
  if (protocol) record.scheme = *protocol;
  if (auto parsed = run_parser(value, record, url::State::kPort); !parsed) {
    return std::unexpected(parsed.error());
  }
  return record.port ? std::to_string(*record.port) : std::string();
}

std::expected<std::string, Error> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
  url::UrlRecord record;
  if (auto parsed = run_parser(modified, record, url::State::kPathStart); !parsed) {
    return std::unexpected(parsed.error());
  }
  // The "/-" may be gone: "./.." normalizes to "/" (the standard's substring is then empty).
  if (!leading_slash) return record.path.size() > 2 ? record.path.substr(2) : std::string();
  return record.path;
}

std::expected<std::string, Error> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::UrlRecord record;
  record.opaque_path = true;
  if (auto parsed = run_parser(value, record, url::State::kOpaquePath); !parsed) {
    return std::unexpected(parsed.error());
  }
  return record.path;
}

std::expected<std::string, Error> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::UrlRecord record;
  record.query = "";
  if (auto parsed = run_parser(value, record, url::State::kQuery); !parsed) {
    return std::unexpected(parsed.error());
  }
  return record.query.value_or("");
}

std::expected<std::string, Error> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::UrlRecord record;
  record.fragment = "";
  if (auto parsed = run_parser(value, record, url::State::kFragment); !parsed) {
    return std::unexpected(parsed.error());
  }
  return record.fragment.value_or("");
}

}  // namespace vellico::web::urlpattern
