// Origins: https://html.spec.whatwg.org/multipage/browsers.html#origin and the URL Standard's
// origin of a URL (https://url.spec.whatwg.org/#concept-url-origin).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/url/host.h"

namespace vellico::web::url {

class Origin {
 public:
  enum class Kind : std::uint8_t { kOpaque, kTuple };

  // A new opaque origin, distinct from every other opaque origin made so far (copies of it
  // stay the same origin as it).
  [[nodiscard]] static Origin make_opaque();
  // A tuple origin (scheme, host, port, null domain). `host` must be a parsed, non-null host.
  [[nodiscard]] static Origin make_tuple(std::string scheme, Host host,
                                         std::optional<std::uint16_t> port);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_opaque() const { return kind_ == Kind::kOpaque; }
  // Tuple parts; empty / kNone / nullopt for an opaque origin.
  [[nodiscard]] std::string_view scheme() const { return scheme_; }
  [[nodiscard]] const Host& host() const { return host_; }
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }

  // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
  // "null" for an opaque origin, otherwise scheme "://" host [":" port].
  [[nodiscard]] std::string serialize() const;

  // https://html.spec.whatwg.org/multipage/browsers.html#same-origin
  [[nodiscard]] bool same_origin(const Origin& other) const;
  friend bool operator==(const Origin& a, const Origin& b) { return a.same_origin(b); }

 private:
  Origin() = default;

  Kind kind_ = Kind::kOpaque;
  std::string scheme_;
  Host host_;
  std::optional<std::uint16_t> port_;
  // Identity of an opaque origin; 0 for tuple origins.
  std::uint64_t opaque_id_ = 0;
};

}  // namespace vellico::web::url
