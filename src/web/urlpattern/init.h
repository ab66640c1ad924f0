// URLPatternInit, the dictionary form of a pattern or of an input, and its processing.
// URLPattern Standard: https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "web/urlpattern/error.h"

namespace vellico::web::urlpattern {

struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// The eight components, in the standard's order; used to index component arrays.
enum class ComponentName : std::uint8_t {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
};
inline constexpr std::size_t kComponentCount = 8;
inline constexpr std::array<std::string_view, kComponentCount> kComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// The member of `init` for one component.
[[nodiscard]] std::optional<std::string>& member(UrlPatternInit& init, ComponentName name);
[[nodiscard]] const std::optional<std::string>& member(const UrlPatternInit& init,
                                                       ComponentName name);

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit: "pattern" keeps values as
// pattern text, "url" canonicalizes them as URL components.
enum class InitType : bool { kPattern, kUrl };

// `defaults` are the starting values of the result's components (nullopt: left absent).
[[nodiscard]] std::expected<UrlPatternInit, Error> process_init(
    const UrlPatternInit& init, InitType type,
    const std::array<std::optional<std::string_view>, kComponentCount>& defaults = {});

// https://urlpattern.spec.whatwg.org/#is-a-special-scheme
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

}  // namespace vellico::web::urlpattern
