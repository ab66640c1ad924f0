// The current user's proxy settings as Windows keeps them under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings, read as pure functions so the
// reading is tested on every host. The Windows backend reads the registry values into
// InternetSettings; the fetch layer makes proxies of what they name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellico::platform::windows {

// The values of "Software\Microsoft\Windows\CurrentVersion\Internet Settings".
struct InternetSettings {
  std::optional<std::uint32_t> proxy_enable;  // ProxyEnable (REG_DWORD)
  std::optional<std::string> proxy_server;    // ProxyServer (REG_SZ)
  std::optional<std::string> proxy_override;  // ProxyOverride (REG_SZ)
  bool operator==(const InternetSettings&) const = default;
};

// The proxy addresses those values name for http and https URLs, and the hosts that bypass
// them in the HTTP engine's no-proxy form (comma-separated names and domains).
struct InternetSettingsProxies {
  std::optional<std::string> http;
  std::optional<std::string> https;
  std::string no_proxy;
  bool operator==(const InternetSettingsProxies&) const = default;
};

// None unless ProxyEnable is non-zero and ProxyServer is set. ProxyServer is either one
// "host:port" for every scheme or "scheme=host:port" entries separated by ';' (http, https and
// socks are used; "socks" is a SOCKS4 proxy, the only version the system's own client speaks,
// and serves the schemes without their own entry). ProxyOverride lists bypassed hosts separated
// by ';': "<local>" (every host name without a dot) becomes localhost and the loopback
// addresses, "*.example.com" the domain's subdomains, and an entry with any other wildcard,
// which the engine cannot express, is left out.
[[nodiscard]] InternetSettingsProxies proxies_of_internet_settings(
    const InternetSettings& settings);

}  // namespace vellico::platform::windows
