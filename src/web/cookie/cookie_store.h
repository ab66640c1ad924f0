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

// https://www.rfc-editor.org/rfc/rfc6265#section-6.1
// "At least 4096 bytes per cookie (as measured by the sum of the length of the cookie's name,
// value, and attributes)": a Set-Cookie value longer than this is ignored.
inline constexpr std::size_t kMaxCookieBytes = 4096;
// "At least 50 cookies per domain": counted per registrable domain, so that one site cannot
// push out every other site's cookies by setting them from many subdomains.
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
// "At least 3000 cookies total."
inline constexpr std::size_t kMaxCookies = 3000;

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
  // Orders cookies as their last-access-time does (§5.3, §5.4 step 3): set when the cookie is
  // stored and whenever it is sent. A counter for the same reason as `creation`; the least
  // recently used cookie is the one evicted when a limit is exceeded.
  std::uint64_t last_access = 0;
  bool host_only = true;
  bool persistent = false;
  // The path came from a Path attribute rather than from the request's default-path.
  bool path_from_attribute = false;
  bool secure = false;
  bool http_only = false;
  std::optional<SameSite> same_site;
};

// The store is bounded as RFC 6265 §6.1 recommends (the limits above). When a limit is
// exceeded, §5.3's eviction order applies: expired cookies first, then, among the cookies of
// the registrable domain over its limit (or among all cookies, for the overall limit), the one
// with the earliest last-access-time.
class CookieStore {
 public:
  // https://www.rfc-editor.org/rfc/rfc6265#section-5.3
  // Stores a cookie received with a response to `request`. Returns whether the store changed:
  // false when the cookie is ignored (a foreign or public-suffix Domain), true when it was
  // stored, replaced its twin, or (already expired) removed its twin.
  bool store(const SetCookie& cookie, const Request& request, Time now);

  // Parses a Set-Cookie header value and stores it as above. A value longer than
  // kMaxCookieBytes, or one that does not parse, is ignored (returns false).
  bool store(std::string_view set_cookie_value, const Request& request, Time now);

  // Puts back a cookie read from storage: it replaces a twin and orders after every cookie
  // already in the store. An expired cookie is dropped.
  void restore(Cookie cookie, Time now);

  // https://www.rfc-editor.org/rfc/rfc6265#section-5.4 steps 1-3
  // The unexpired cookies for `request`, longer paths first, then earlier creation first. They
  // count as sent: their last-access-time becomes the latest.
  [[nodiscard]] std::vector<const Cookie*> cookies_for(const Request& request, Time now);

  // The Cookie header value (§5.4 step 4): name=value pairs joined by "; ", or no value when
  // no cookie applies. Marks the cookies accessed, as cookies_for() does.
  [[nodiscard]] std::optional<std::string> cookie_header(const Request& request, Time now);

  // Evicts every cookie that has expired by `now`.
  void remove_expired(Time now);

  // Every stored cookie in creation order.
  [[nodiscard]] std::vector<const Cookie*> all() const;

  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  // The cookies of one cookie-domain, and the registrable domain they count against.
  struct Bucket {
    std::string site;
    std::vector<Cookie> cookies;
  };
  using Buckets = std::map<std::string, Bucket, std::less<>>;

  void insert(Cookie cookie, Time now);
  // Evicts cookies until `site` and the whole store are within their limits.
  void enforce_limits(const std::string& site, Time now);
  // Removes the cookie with the earliest last-access-time, among the cookies of `site`, or
  // among all cookies when `site` is null. False when there is none.
  bool evict_least_recently_used(const std::string* site);
  void erase(Buckets::iterator bucket, std::vector<Cookie>::iterator cookie);

  // Cookies by their domain, so a lookup visits only the host and its parent domains.
  Buckets by_domain_;
  // How many cookies each registrable domain holds.
  std::map<std::string, std::size_t, std::less<>> per_site_;
  std::size_t size_ = 0;
  std::uint64_t next_creation_ = 0;
  std::uint64_t next_access_ = 0;
};

}  // namespace vellico::web::cookie
