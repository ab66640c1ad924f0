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
#include "platform/windows/internet_settings.h"

namespace vellico::fetch {

// Reads one environment variable; nullopt when unset.
using GetEnv = std::function<std::optional<std::string>(const char* name)>;

// ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each in lower or upper case (the lower-case
// name wins when both are set; an empty value counts as unset). A proxy for one scheme wins
// over ALL_PROXY for that scheme. A value that cannot be made a proxy is skipped.
[[nodiscard]] ProxyChoice proxies_from_environment(const GetEnv& getenv);

using platform::windows::InternetSettings;

// The proxies the Internet Settings values name (platform::windows::proxies_of_internet_settings
// says how they are read); an address that cannot be made a proxy is skipped.
[[nodiscard]] ProxyChoice proxies_from_internet_settings(const InternetSettings& settings);

}  // namespace vellico::fetch
