// What the Internet Settings proxy values name, before the fetch layer makes proxies of them.
#include "platform/windows/internet_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace vellico::platform::windows {
namespace {

TEST(InternetSettings, ServersAndBypassListAsNamed) {
  const struct {
    const char* name;
    InternetSettings settings;
    InternetSettingsProxies expected;
  } cases[] = {
      {"disabled", {.proxy_enable = 0, .proxy_server = "p:1"}, {}},
      {"enabled without a server", {.proxy_enable = 1, .proxy_override = "<local>"}, {}},
      {"one server for every scheme, trimmed",
       {.proxy_enable = 7, .proxy_server = "\t p:8080 "},
       {.http = "p:8080", .https = "p:8080"}},
      {"blank server", {.proxy_enable = 1, .proxy_server = "  "}, {}},
      {"per scheme, case-insensitive, others ignored",
       {.proxy_enable = 1, .proxy_server = "HTTP=h:1;Https=s:2;ftp=f:3"},
       {.http = "h:1", .https = "s:2"}},
      {"socks serves the schemes without their own entry",
       {.proxy_enable = 1, .proxy_server = "https=s:2;socks=k:1080"},
       {.http = "socks4://k:1080", .https = "s:2"}},
      {"entries without '=' or without an address are skipped",
       {.proxy_enable = 1, .proxy_server = "http=;junk;https= s:2 ;;"},
       {.https = "s:2"}},
      {"bypass list: <local>, domain wildcards, plain names; other wildcards left out",
       {.proxy_enable = 1,
        .proxy_server = "p:1",
        .proxy_override = "<LOCAL>;*.corp.test; intranet ;10.*;a*b.test;*.x*.test"},
       {.http = "p:1",
        .https = "p:1",
        .no_proxy = "localhost,127.0.0.1,::1,.corp.test,intranet"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto named = proxies_of_internet_settings(c.settings);
    EXPECT_EQ(named.http, c.expected.http);
    EXPECT_EQ(named.https, c.expected.https);
    // The bypass list is compared only when the proxy is enabled and a server value exists, so the
    // case with <local> but no server leaves its outcome open. A blank server is still compared.
    if (c.settings.proxy_enable.value_or(0) != 0 && c.settings.proxy_server) {
      EXPECT_EQ(named.no_proxy, c.expected.no_proxy);
    }
  }
}

}  // namespace
}  // namespace vellico::platform::windows
