// The URL serializer (WHATWG URL Standard section 4.5,
// https://url.spec.whatwg.org/#url-serializing) and its inverse: a Url keeps its serialization
// and the offsets of the components inside it.
#include <limits>
#include <string>

#include "web/url/parser.h"
#include "web/url/url.h"

namespace vellico::web::url {

std::expected<Url, ParseError> Url::from_record(const UrlRecord& record) {
  const std::size_t estimate = record.scheme.size() + record.username.size() +
                               record.password.size() + record.host.serialized.size() +
                               record.path.size() + (record.query ? record.query->size() : 0) +
                               (record.fragment ? record.fragment->size() : 0) + 16;
  if (estimate > kMaxHrefLength) return std::unexpected(ParseError::kTooLong);

  Url url;
  std::string& out = url.href_;
  out.reserve(estimate);
  const auto here = [&out] { return static_cast<std::uint32_t>(out.size()); };

  // 1. Let output be url's scheme and ":" concatenated.
  out += record.scheme;
  url.scheme_end_ = here();
  out += ':';
  url.special_ = is_special_scheme(record.scheme);
  url.host_kind_ = record.host.kind;
  url.opaque_path_ = record.opaque_path;

  // 2. If url's host is non-null: "//", credentials, host and port.
  if (record.host.kind != HostKind::kNone) {
    out += "//";
    url.username_begin_ = here();
    out += record.username;
    url.username_end_ = here();
    url.password_begin_ = url.password_end_ = here();
    if (!record.password.empty()) {
      out += ':';
      url.password_begin_ = here();
      out += record.password;
      url.password_end_ = here();
    }
    if (!record.username.empty() || !record.password.empty()) out += '@';
    url.host_begin_ = here();
    out += record.host.serialized;
    url.host_end_ = here();
    if (record.port) {
      out += ':';
      out += std::to_string(*record.port);
      url.port_ = *record.port;
      url.has_port_ = true;
    }
  } else {
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
        url.host_begin_ = url.host_end_ = here();
  }

  // 3. With a null host, no opaque path, and a path whose first of several segments is empty,
  // append "/." so the path cannot be read back as an authority.
  if (record.host.kind == HostKind::kNone && !record.opaque_path && record.path.starts_with("//")) {
    out += "/.";
  }
  // 4. Append the result of URL path serializing url.
  url.path_begin_ = here();
  out += record.path;
  // 5. If url's query is non-null, append "?" and url's query.
  if (record.query) {
    url.query_begin_ = here();
    out += '?';
    out += *record.query;
  }
  // 6. If url's fragment is non-null, append "#" and url's fragment.
  if (record.fragment) {
    url.fragment_begin_ = here();
    out += '#';
    out += *record.fragment;
  }
  return url;
}

UrlRecord Url::to_record() const {
  UrlRecord record;
  record.scheme = scheme();
  record.username = username();
  record.password = password();
  record.host = Host{host_kind_, std::string(hostname())};
  record.port = port_number();
  record.path = pathname();
  record.opaque_path = opaque_path_;
  if (auto q = query()) record.query = std::string(*q);
  if (auto f = fragment()) record.fragment = std::string(*f);
  return record;
}

}  // namespace vellico::web::url
