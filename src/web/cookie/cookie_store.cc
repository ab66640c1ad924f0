#include "web/cookie/cookie_store.h"

#include <algorithm>

namespace vellico::web::cookie {
namespace {

bool expired(const Cookie& cookie, Time now) {
  return cookie.expiry <= now;
}

// now + delta seconds, clamped to the representable range (§5.2.2).
Time expiry_after(Time now, std::int64_t delta) {
  // If delta-seconds is less than or equal to zero, let expiry-time be the earliest
  // representable date and time.
  if (delta <= 0) return kEarliestTime;
  if (now >= kLatestTime || delta >= (kLatestTime - now).count()) return kLatestTime;
  return now + std::chrono::seconds{delta};
}

}  // namespace

bool CookieStore::store(const SetCookie& parsed, const Request& request, Time now) {
  // 2. Create a new cookie with name cookie-name, value cookie-value.
  Cookie cookie;
  cookie.name = parsed.name;
  cookie.value = parsed.value;

  // 3. Max-Age wins over Expires; without either the cookie ends with the session.
  if (parsed.max_age) {
    cookie.persistent = true;
    cookie.expiry = expiry_after(now, *parsed.max_age);
  } else if (parsed.expires) {
    cookie.persistent = true;
    cookie.expiry = std::clamp(*parsed.expires, kEarliestTime, kLatestTime);
  } else {
    cookie.persistent = false;
    cookie.expiry = kLatestTime;
  }

  // 4. The domain-attribute is the last Domain attribute, or the empty string.
  std::string_view domain_attribute =
      parsed.domain ? std::string_view(*parsed.domain) : std::string_view();

  // 5. A public suffix as domain-attribute: host-only when it is the request host itself,
  //    otherwise ignore the cookie entirely.
  if (!domain_attribute.empty() && is_public_suffix(domain_attribute)) {
    if (domain_attribute != request.host) return false;
    domain_attribute = {};
  }

  // 6. A domain-attribute the request host does not domain-match: ignore the cookie entirely.
  if (!domain_attribute.empty()) {
    if (!domain_match(request.host, domain_attribute)) return false;
    cookie.host_only = false;
    cookie.domain = domain_attribute;
  } else {
    cookie.host_only = true;
    cookie.domain = request.host;
  }

  // 7. The last Path attribute, or else the default-path of the request-uri.
  if (parsed.path && !parsed.path->empty()) {
    cookie.path = *parsed.path;
    cookie.path_from_attribute = true;
  } else {
    cookie.path = default_path(request.path);
  }

  // 8.-9. Secure and HttpOnly. Step 10 (non-HTTP APIs) does not arise: every cookie here comes
  // from an HTTP response, and every request that reads the store is an HTTP request.
  cookie.secure = parsed.secure;
  cookie.http_only = parsed.http_only;
  cookie.same_site = parsed.same_site;

  cookie.creation = next_creation_++;
  insert(std::move(cookie), now);
  return true;
}

bool CookieStore::store(std::string_view set_cookie_value, const Request& request, Time now) {
  if (set_cookie_value.size() > kMaxCookieBytes) return false;
  auto parsed = parse_set_cookie(set_cookie_value);
  return parsed && store(*parsed, request, now);
}

void CookieStore::restore(Cookie cookie, Time now) {
  cookie.creation = next_creation_++;
  insert(std::move(cookie), now);
}

void CookieStore::insert(Cookie cookie, Time now) {
  auto bucket = by_domain_.find(cookie.domain);
  if (bucket == by_domain_.end()) {
    if (expired(cookie, now)) return;
    bucket = by_domain_.emplace(cookie.domain, Bucket{registrable_domain(cookie.domain), {}}).first;
  }
  std::vector<Cookie>& cookies = bucket->second.cookies;

  // 11. An old cookie with the same name, domain and path is removed; the new one keeps its
  //     creation-time.
  auto old = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.path == cookie.path;
  });
  if (old != cookies.end()) {
    cookie.creation = old->creation;
    cookies.erase(old);
    --size_;
    --per_site_[bucket->second.site];
  }

  // 12. Insert the newly created cookie, unless it has expired already: the store evicts
  //     expired cookies at once, so such a cookie only removes its twin.
  const std::string site = bucket->second.site;
  if (!expired(cookie, now)) {
    cookie.last_access = next_access_++;
    cookies.push_back(std::move(cookie));
    ++size_;
    ++per_site_[site];
  }
  if (cookies.empty()) by_domain_.erase(bucket);
  if (auto count = per_site_.find(site); count != per_site_.end() && count->second == 0) {
    per_site_.erase(count);
  }
  enforce_limits(site, now);
}

void CookieStore::enforce_limits(const std::string& site, Time now) {
  const auto site_count = [&] {
    const auto count = per_site_.find(site);
    return count == per_site_.end() ? std::size_t{0} : count->second;
  };
  if (site_count() <= kMaxCookiesPerDomain && size_ <= kMaxCookies) return;
  // Expired cookies go first, wherever they are.
  remove_expired(now);
  while (site_count() > kMaxCookiesPerDomain && evict_least_recently_used(&site)) {
  }
  while (size_ > kMaxCookies && evict_least_recently_used(nullptr)) {
  }
}

bool CookieStore::evict_least_recently_used(const std::string* site) {
  Buckets::iterator oldest_bucket = by_domain_.end();
  std::vector<Cookie>::iterator oldest;
  for (auto bucket = by_domain_.begin(); bucket != by_domain_.end(); ++bucket) {
    if (site != nullptr && bucket->second.site != *site) continue;
    std::vector<Cookie>& cookies = bucket->second.cookies;
    for (auto cookie = cookies.begin(); cookie != cookies.end(); ++cookie) {
      if (oldest_bucket == by_domain_.end() || cookie->last_access < oldest->last_access) {
        oldest_bucket = bucket;
        oldest = cookie;
      }
    }
  }
  if (oldest_bucket == by_domain_.end()) return false;
  erase(oldest_bucket, oldest);
  return true;
}

void CookieStore::erase(Buckets::iterator bucket, std::vector<Cookie>::iterator cookie) {
  bucket->second.cookies.erase(cookie);
  --size_;
  if (auto count = per_site_.find(bucket->second.site); --count->second == 0) {
    per_site_.erase(count);
  }
  if (bucket->second.cookies.empty()) by_domain_.erase(bucket);
}

std::vector<const Cookie*> CookieStore::cookies_for(const Request& request, Time now) {
  std::vector<Cookie*> out;
  // 1. Cookies whose domain is the host itself (host-only or not), then, for a host name,
  //    domain cookies of each parent domain: exactly those the host domain-matches.
  const bool host_name = !is_ip_address(request.host);
  std::string_view domain = request.host;
  bool exact = true;
  while (true) {
    if (auto bucket = by_domain_.find(domain); bucket != by_domain_.end()) {
      for (Cookie& cookie : bucket->second.cookies) {
        if (cookie.host_only && !exact) continue;
        if (!path_match(request.path, cookie.path)) continue;
        if (cookie.secure && !request.secure) continue;
        if (expired(cookie, now)) continue;
        out.push_back(&cookie);
      }
    }
    if (!host_name) break;
    const std::size_t dot = domain.find('.');
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
    if (domain.empty()) break;
    exact = false;
  }

  // 2. Longer paths first; among equal lengths, earlier creation-times first.
  std::sort(out.begin(), out.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation < b->creation;
  });

  // 3. Update the last-access-time of each cookie in the cookie-list to the current date and
  //    time.
  for (Cookie* cookie : out) cookie->last_access = next_access_++;
  return {out.begin(), out.end()};
}

std::optional<std::string> CookieStore::cookie_header(const Request& request, Time now) {
  const std::vector<const Cookie*> cookies = cookies_for(request, now);
  if (cookies.empty()) return std::nullopt;
  std::string header;
  for (const Cookie* cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += cookie->name;
    header += '=';
    header += cookie->value;
  }
  return header;
}

void CookieStore::remove_expired(Time now) {
  for (auto bucket = by_domain_.begin(); bucket != by_domain_.end();) {
    std::vector<Cookie>& cookies = bucket->second.cookies;
    const std::size_t removed =
        std::erase_if(cookies, [&](const Cookie& c) { return expired(c, now); });
    if (removed != 0) {
      size_ -= removed;
      if (auto count = per_site_.find(bucket->second.site); (count->second -= removed) == 0) {
        per_site_.erase(count);
      }
    }
    bucket = cookies.empty() ? by_domain_.erase(bucket) : std::next(bucket);
  }
}

std::vector<const Cookie*> CookieStore::all() const {
  std::vector<const Cookie*> out;
  out.reserve(size_);
  for (const auto& [domain, bucket] : by_domain_) {
    for (const Cookie& cookie : bucket.cookies) out.push_back(&cookie);
  }
  std::sort(out.begin(), out.end(),
            [](const Cookie* a, const Cookie* b) { return a->creation < b->creation; });
  return out;
}

}  // namespace vellico::web::cookie
