// The system's proxy settings, used when the page names no proxy: the environment variables on
// every system and the current user's Internet Settings on Windows, read as pure functions so
// both are tested everywhere. libcurl is told to read neither itself (it ignores some spellings).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/request_policy.h"

namespace vellico::fetch {

// Reads one environment variable; nullopt when unset.
using GetEnv = std::function<std::optional<std::string>(const char* name)>;

// ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each in lower or upper case (the lower-case
// name wins when both are set; an empty value counts as unset). A proxy for one scheme wins
// over ALL_PROXY for that scheme. A value that cannot be made a proxy is skipped.
[[nodiscard]] ProxyChoice proxies_from_environment(const GetEnv& getenv);

// The values of "Software\Microsoft\Windows\CurrentVersion\Internet Settings".
struct InternetSettings {
  std::optional<std::uint32_t> proxy_enable;  // ProxyEnable (REG_DWORD)
  std::optional<std::string> proxy_server;    // ProxyServer (REG_SZ)
  std::optional<std::string> proxy_override;  // ProxyOverride (REG_SZ)
};

// The proxies those values name: none unless ProxyEnable is non-zero. ProxyServer is either one
// "host:port" for every scheme or "scheme=host:port" entries separated by ';' (http, https and
// socks are used; "socks" is a SOCKS4 proxy, the only version the system's own client speaks).
// ProxyOverride lists bypassed hosts separated by ';': "<local>" (every host name without a dot)
// becomes localhost and the loopback addresses, "*.example.com" the domain's subdomains, and an
// entry with any other wildcard, which the engine cannot express, is left out.
[[nodiscard]] ProxyChoice proxies_from_internet_settings(const InternetSettings& settings);

}  // namespace vellico::fetch
