#include "fetch/system_proxy.h"

#include <vector>

namespace vellico::fetch {
namespace {

std::optional<std::string> either_case(const GetEnv& getenv, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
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

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    if (auto part = trim(text.substr(0, at)); !part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// ProxyOverride in the engine's no-proxy form (comma-separated names and domains).
std::string no_proxy_of_override(std::string_view list) {
  std::string out;
  auto add = [&](std::string_view host) {
    if (!out.empty()) out += ',';
    out += host;
  };
  for (auto entry : split(list, ';')) {
    if (iequals(entry, "<local>")) {
      add("localhost");
      add("127.0.0.1");
      add("::1");
    } else if (entry.starts_with("*.") && entry.find('*', 1) == std::string_view::npos) {
      add(entry.substr(1));
    } else if (entry.find('*') == std::string_view::npos) {
      add(entry);
    }
  }
  return out;
}

}  // namespace

ProxyChoice proxies_from_environment(const GetEnv& getenv) {
  const std::string no_proxy = either_case(getenv, "no_proxy", "NO_PROXY").value_or("");
  const auto all = proxy_for(either_case(getenv, "all_proxy", "ALL_PROXY"), no_proxy);
  auto http = proxy_for(either_case(getenv, "http_proxy", "HTTP_PROXY"), no_proxy);
  auto https = proxy_for(either_case(getenv, "https_proxy", "HTTPS_PROXY"), no_proxy);
  return {.for_http = http ? std::move(http) : all, .for_https = https ? std::move(https) : all};
}

ProxyChoice proxies_from_internet_settings(const InternetSettings& settings) {
  if (settings.proxy_enable.value_or(0) == 0 || !settings.proxy_server) return {};
  const std::string no_proxy = no_proxy_of_override(settings.proxy_override.value_or(""));
  const std::string_view server = trim(*settings.proxy_server);
  if (server.find('=') == std::string_view::npos) {
    auto proxy = proxy_for(std::string(server), no_proxy);
    return {.for_http = proxy, .for_https = proxy};
  }
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::optional<std::string> socks;
  for (auto entry : split(server, ';')) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const auto scheme = trim(entry.substr(0, equals));
    const std::string address(trim(entry.substr(equals + 1)));
    if (address.empty()) continue;
    if (iequals(scheme, "http")) http = address;
    if (iequals(scheme, "https")) https = address;
    if (iequals(scheme, "socks")) socks = "socks4://" + address;
  }
  // A scheme's own proxy first, the SOCKS proxy for the rest.
  auto choose = [&](const std::optional<std::string>& own) {
    return proxy_for(own ? own : socks, no_proxy);
  };
  return {.for_http = choose(http), .for_https = choose(https)};
}

}  // namespace vellico::fetch
