// Classifying where a request comes from: the application's own content, the frontend origin
// and the registered content schemes are local; everything else is remote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/access.h"
#include "web/url/url.h"

namespace vellico::access {

// How the web view reaches the host's content schemes: as http(s)://<scheme>.localhost (the
// Windows web view) or as <scheme>://localhost (custom schemes, as on Linux).
enum class SchemeAddressing { kHttpLocalhost, kCustomScheme };

struct OriginPolicy {
  SchemeAddressing addressing = SchemeAddressing::kCustomScheme;
  // The manifest's frontend origin; without one, the content address itself.
  std::optional<web::url::Url> frontend;
  // The registered content protocols, in registration order (module schemes, then "bridge"
  // and "ipc").
  std::vector<std::string> content_protocols = {"bridge", "ipc"};
};

// The addressing of this build's web view.
[[nodiscard]] constexpr SchemeAddressing native_scheme_addressing() {
#if defined(_WIN32)
  return SchemeAddressing::kHttpLocalhost;
#else
  return SchemeAddressing::kCustomScheme;
#endif
}

// The origin classification of a request URL.
[[nodiscard]] bridge::OriginKind classify_origin(const OriginPolicy& policy,
                                                 const web::url::Url& url);

// Same scheme, host and port as `base`: `url` can be written relative to it.
[[nodiscard]] bool expressible_relative_to(const web::url::Url& url, const web::url::Url& base);

}  // namespace vellico::access
