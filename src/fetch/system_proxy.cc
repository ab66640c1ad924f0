/*
 * Finds the proxies set up outside the page, from environment variables or from Windows internet
 * settings, and returns them as the ProxyChoice used for page-named proxies. Both routes go
 * through make_proxy(), but a URL it rejects counts as no proxy instead of failing the request.
 */
#include "fetch/system_proxy.h"

#include <utility>

namespace vellico::fetch {
namespace {

std::optional<std::string> either_case(const GetEnv& getenv, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    // An empty variable counts as unset, so an empty http_proxy still lets HTTP_PROXY apply.
    if (auto value = getenv(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::optional<net::ProxySetting> proxy_for(const std::optional<std::string>& url,
                                           const std::string& no_proxy) {
  if (!url) return std::nullopt;
  auto proxy = make_proxy({.url = *url, .no_proxy = no_proxy});
  if (!proxy) return std::nullopt;
  return std::move(*proxy);
}

}  // namespace

ProxyChoice proxies_from_environment(const GetEnv& getenv) {
  const std::string no_proxy = either_case(getenv, "no_proxy", "NO_PROXY").value_or("");
  const auto all = proxy_for(either_case(getenv, "all_proxy", "ALL_PROXY"), no_proxy);
  auto http = proxy_for(either_case(getenv, "http_proxy", "HTTP_PROXY"), no_proxy);
  auto https = proxy_for(either_case(getenv, "https_proxy", "HTTPS_PROXY"), no_proxy);
  // The scheme's own variable wins and `all` is the fallback, the reverse of choose_proxies().
  // `all` is copied because both schemes may need it.
  return {.for_http = http ? std::move(http) : all, .for_https = https ? std::move(https) : all};
}

ProxyChoice proxies_from_internet_settings(const InternetSettings& settings) {
  const auto named = platform::windows::proxies_of_internet_settings(settings);
  // No fallback between schemes is made here; a scheme without a named proxy gets none.
  return {.for_http = proxy_for(named.http, named.no_proxy),
          .for_https = proxy_for(named.https, named.no_proxy)};
}

}  // namespace vellico::fetch
