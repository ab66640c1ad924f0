// Origins of URLs and their serialization.
#include "web/url/origin.h"

#include <atomic>

#include "web/url/url.h"

namespace vellico::web::url {

Origin Origin::make_opaque() {
  static std::atomic<std::uint64_t> next_id{1};
  Origin origin;
  origin.kind_ = Kind::kOpaque;
  origin.opaque_id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

Origin Origin::make_tuple(std::string scheme, Host host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.kind_ = Kind::kTuple;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::serialize() const {
  // 1. If origin is an opaque origin, then return "null".
  if (kind_ == Kind::kOpaque) return "null";
  // 2-5. scheme "://" host, then ":" port when non-null.
  std::string result = scheme_;
  result += "://";
  result += host_.serialized;
  if (port_) {
    result += ':';
    result += std::to_string(*port_);
  }
  return result;
}

bool Origin::same_origin(const Origin& other) const {
  // 1. If A and B are the same opaque origin, then return true.
  if (kind_ == Kind::kOpaque || other.kind_ == Kind::kOpaque) {
    return kind_ == other.kind_ && opaque_id_ == other.opaque_id_;
  }
  // 2. If A and B are both tuple origins and their schemes, hosts, and port are identical,
  // then return true.
  return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // 1. If url's blob URL entry is non-null... (this system keeps no blob URL store).
    // 2-4. The origin of the URL in the path, when it is an HTTP(S) URL.
    auto path_url = parse(pathname());
    if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https")) {
      return path_url->origin();
    }
    return Origin::make_opaque();
  }
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    return Origin::make_tuple(std::string(s), Host{host_kind_, std::string(hostname())},
                              port_number());
  }
  // "file": unfortunate as it is, this is left as an exercise to the reader; opaque here.
  return Origin::make_opaque();
}

}  // namespace vellico::web::url
