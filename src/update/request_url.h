// The update manifest request's address: the endpoint with its placeholders filled in.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "update/error.h"
#include "web/url/url.h"

namespace vellico::update {

struct EndpointValues {
  std::string current_version;
  std::string target;  // the target override, else the operating system name
  std::string arch;
  std::string bundle;  // the bundle kind's name, "unknown" when there is none
};

// Replaces, in this order, every "%7B%7Bcurrent_version%7D%7D", "%7B%7Btarget%7D%7D",
// "%7B%7Barch%7D%7D", "%7B%7Bbundle_type%7D%7D", then the same names in plain braces. Braces
// in a URL path are stored percent-encoded, hence both forms.
[[nodiscard]] std::string expand_endpoint(std::string_view endpoint, const EndpointValues& values);

// The endpoint written as text, expanded, and parsed again; kUrl with the URL parser's message
// when the result is not a URL.
[[nodiscard]] std::expected<web::url::Url, Error> build_request_url(const web::url::Url& endpoint,
                                                                    const EndpointValues& values);

}  // namespace vellico::update
