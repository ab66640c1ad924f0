/*
 * Reads the proxy values Windows stores for a user and works out the http proxy, the https proxy
 * and the bypass list. The bypass list is built first, then the server string is taken either as
 * one address for both schemes or as a list of per-scheme entries. Blanks around entries are
 * dropped and names are compared without regard to case.
 */
#include "platform/windows/internet_settings.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace vellico::platform::windows {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parts are views into `text`, so they are valid only while its characters live. Empty parts
// are dropped: "a; ;b" gives "a" and "b".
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
      // Dropping only the star keeps the leading dot: "*.example.com" becomes ".example.com".
      add(entry.substr(1));
    } else if (entry.find('*') == std::string_view::npos) {
      add(entry);
    }
  }
  return out;
}

}  // namespace

InternetSettingsProxies proxies_of_internet_settings(const InternetSettings& settings) {
  // A missing ProxyEnable counts as 0, and the bypass list is then left empty too.
  if (settings.proxy_enable.value_or(0) == 0 || !settings.proxy_server) return {};
  InternetSettingsProxies named{.no_proxy =
                                    no_proxy_of_override(settings.proxy_override.value_or(""))};
  const std::string_view server = trim(*settings.proxy_server);
  // Without any '=' the whole string is one address; a blank one leaves both proxies unset but
  // keeps the bypass list.
  if (server.find('=') == std::string_view::npos) {
    if (!server.empty()) named.http = named.https = std::string(server);
    return named;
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
  named.http = http ? http : socks;
  named.https = https ? https : socks;
  return named;
}

}  // namespace vellico::platform::windows
