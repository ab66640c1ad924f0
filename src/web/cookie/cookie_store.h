// The cookie store of RFC 6265: the storage model (§5.3) and the Cookie header (§5.4).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/cookie/cookie_date.h"
#include "web/cookie/matching.h"
#include "web/cookie/set_cookie.h"

namespace vellico::web::cookie {

// One stored cookie, with the fields of RFC 6265 §5.3.
struct Cookie {
  std::string name;
  std::string value;
  // The host (host_only) or the domain the cookie is valid for.
  std::string domain;
  std::string path;
  // kLatestTime for a cookie that is not persistent.
  Time expiry = kLatestTime;
  // Orders cookies as their creation-time does; kept when a cookie replaces its twin. A
  // counter instead of a clock reading, so cookies set within one second keep their order.
  std::uint64_t creation = 0;
  bool host_only = true;
  bool persistent = false;
  // The path came from a Path attribute rather than from the request's default-path.
  bool path_from_attribute = false;
  bool secure = false;
  bool http_only = false;
  std::optional<SameSite> same_site;
};

class CookieStore {
 public:
  // https://www.rfc-editor.org/rfc/rfc6265#section-5.3
  // Stores a cookie received with a response to `request`. Returns whether the store changed:
  // false when the cookie is ignored (a foreign or public-suffix Domain), true when it was
  // stored, replaced its twin, or (already expired) removed its twin.
  bool store(const SetCookie& cookie, const Request& request, Time now);

  // Puts back a cookie read from storage: it replaces a twin and orders after every cookie
  // already in the store. An expired cookie is dropped.
  void restore(Cookie cookie, Time now);

  // https://www.rfc-editor.org/rfc/rfc6265#section-5.4 steps 1-2
  // The unexpired cookies for `request`, longer paths first, then earlier creation first.
  [[nodiscard]] std::vector<const Cookie*> cookies_for(const Request& request, Time now) const;

  // The Cookie header value (§5.4 step 4): name=value pairs joined by "; ", or no value when
  // no cookie applies.
  [[nodiscard]] std::optional<std::string> cookie_header(const Request& request, Time now) const;

  // Evicts every cookie that has expired by `now`.
  void remove_expired(Time now);

  // Every stored cookie in creation order.
  [[nodiscard]] std::vector<const Cookie*> all() const;

  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  void insert(Cookie cookie, Time now);

  // Cookies by their domain, so a lookup visits only the host and its parent domains.
  std::map<std::string, std::vector<Cookie>, std::less<>> by_domain_;
  std::size_t size_ = 0;
  std::uint64_t next_creation_ = 0;
};

}  // namespace vellico::web::cookie
