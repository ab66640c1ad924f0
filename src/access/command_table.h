// The resolved command table: which commands a page may call, from which origin and window,
// and the scopes the grants name. Compiled in; read-only after start-up.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/access.h"
#include "web/url/url.h"

namespace vellico::access {

// A compiled URL pattern of a remote grant.
class UrlMatcher {
 public:
  virtual ~UrlMatcher() = default;
  [[nodiscard]] virtual bool matches(const web::url::Url& url) const = 0;
};

// Compiles a remote grant's pattern text (a URLPattern constructor string, with an absent or
// empty search and hash and an absent, empty or "/" pathname widened to "*").
using UrlMatcherFactory =
    std::function<std::expected<std::shared_ptr<const UrlMatcher>, std::string>(
        std::string_view source)>;

// Compiles with the WHATWG URLPattern engine, after the widening above. A grant without a
// matcher (null) matches no URL.
[[nodiscard]] UrlMatcherFactory url_patterns();

struct LocalOrigin {};
struct RemoteOrigin {
  std::string source;
  std::shared_ptr<const UrlMatcher> matcher;  // null: matches nothing
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  // Glob patterns matched against the whole window / webview label, case-sensitively.
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::variant<LocalOrigin, RemoteOrigin> origin;
};

struct CommandTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, bridge::RawScopeLists> command_scopes;
  std::map<std::string, bridge::RawScopeLists, std::less<>> module_scopes;
};

// The table this shell carries: the one capability granted to the window "main", for local
// pages and for remote pages of "https://" + `frontend_host` + "/*".
[[nodiscard]] std::expected<CommandTable, std::string> compiled_command_table(
    std::string_view frontend_host, const UrlMatcherFactory& compile_pattern);

}  // namespace vellico::access
