// The system's proxy settings: the environment variables and the Windows Internet Settings
// values, as tables.
#include "fetch/system_proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace vellico::fetch {
namespace {

// "url|no_proxy" of a chosen proxy, or "direct".
std::string shown(const std::optional<net::ProxySetting>& proxy) {
  if (!proxy) return "direct";
  return proxy->url + "|" + proxy->no_proxy;
}

TEST(SystemProxy, Environment) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string http;
    std::string https;
  };
  const Case cases[] = {
      {"nothing set", {}, "direct", "direct"},
      {"upper case names",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "a,b"}},
       "http://p:1/|a,b",
       "direct"},
      {"lower case wins",
       {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}},
       "http://low:1/|",
       "direct"},
      {"empty lower case is unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "https://up:2"}},
       "direct",
       "https://up:2/|"},
      {"all for both, scheme's own first",
       {{"ALL_PROXY", "socks5h://s:1080"}, {"https_proxy", "h:3"}},
       "socks5h://s:1080|",
       "http://h:3/|"},
      {"unusable value skipped", {{"http_proxy", "ftp://x:1"}}, "direct", "direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = proxies_from_environment([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(shown(choice.for_http), c.http);
    EXPECT_EQ(shown(choice.for_https), c.https);
  }
}

TEST(SystemProxy, InternetSettings) {
  struct Case {
    std::string name;
    InternetSettings settings;
    std::string http;
    std::string https;
  };
  const Case cases[] = {
      {"disabled", {.proxy_enable = 0, .proxy_server = "p:1"}, "direct", "direct"},
      {"no enable value", {.proxy_server = "p:1"}, "direct", "direct"},
      {"one server for all",
       {.proxy_enable = 1, .proxy_server = " p:8080 "},
       "http://p:8080/|",
       "http://p:8080/|"},
      {"per scheme",
       {.proxy_enable = 1, .proxy_server = "http=h:1;https=s:2;ftp=f:3"},
       "http://h:1/|",
       "http://s:2/|"},
      {"socks for the schemes without their own",
       {.proxy_enable = 1, .proxy_server = "HTTP=h:1; socks=k:1080"},
       "http://h:1/|",
       "socks4://k:1080|"},
      {"overrides",
       {.proxy_enable = 1,
        .proxy_server = "p:1",
        .proxy_override = "<local>;*.corp.test; intranet ;10.*;a*b.test"},
       "http://p:1/|localhost,127.0.0.1,::1,.corp.test,intranet",
       "http://p:1/|localhost,127.0.0.1,::1,.corp.test,intranet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = proxies_from_internet_settings(c.settings);
    EXPECT_EQ(shown(choice.for_http), c.http);
    EXPECT_EQ(shown(choice.for_https), c.https);
  }
}

}  // namespace
}  // namespace vellico::fetch
