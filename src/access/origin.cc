#include "access/origin.h"

#include <algorithm>

namespace vellico::access {
namespace {

constexpr std::string_view kContentScheme = "bridge";
constexpr std::string_view kLocalhostSuffix = ".localhost";

// The host's own content address for a secure or insecure page.
web::url::Url content_address(SchemeAddressing addressing, bool secure) {
  std::string_view text = "bridge://localhost";
  if (addressing == SchemeAddressing::kHttpLocalhost) {
    text = secure ? "https://bridge.localhost" : "http://bridge.localhost";
  }
  return *web::url::parse(text);
}

bool is_content_protocol(const OriginPolicy& policy, std::string_view name) {
  return std::ranges::find(policy.content_protocols, name) != policy.content_protocols.end();
}

}  // namespace

bool expressible_relative_to(const web::url::Url& url, const web::url::Url& base) {
  return url.scheme() == base.scheme() && url.hostname() == base.hostname() &&
         url.port_number() == base.port_number() && url.host_kind() == base.host_kind();
}

bridge::OriginKind classify_origin(const OriginPolicy& policy, const web::url::Url& url) {
  using bridge::OriginKind;
  // 1. The content address for the page's security.
  const bool secure = url.scheme() == "https";
  const web::url::Url content = content_address(policy.addressing, secure);

  // 2. The application's own content.
  if (url.scheme() == content.scheme() && url.hostname() == content.hostname()) {
    return OriginKind::kLocal;
  }

  // 3. The frontend origin, whatever the path.
  const web::url::Url& base = policy.frontend ? *policy.frontend : content;
  if (expressible_relative_to(url, base)) return OriginKind::kLocal;

  // 4. Another registered content scheme.
  if (policy.addressing == SchemeAddressing::kHttpLocalhost) {
    const std::string_view host = url.hostname();
    if (url.scheme() == content.scheme() && host.ends_with(kLocalhostSuffix) &&
        is_content_protocol(policy, host.substr(0, host.size() - kLocalhostSuffix.size()))) {
      return OriginKind::kLocal;
    }
  } else if (url.hostname() == "localhost" && url.scheme() != kContentScheme &&
             is_content_protocol(policy, url.scheme())) {
    // Schemes are themselves the protocol names in this addressing: ipc://localhost.
    return OriginKind::kLocal;
  }

  // 5. Anything else.
  return OriginKind::kRemote;
}

}  // namespace vellico::access
