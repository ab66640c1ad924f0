// The constructor string parser: splits "https://example.com/:id" into URLPatternInit members.
// URLPattern Standard, section 3.2:
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#pragma once

#include <expected>
#include <string_view>

#include "web/urlpattern/error.h"
#include "web/urlpattern/init.h"

namespace vellico::web::urlpattern {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string (input: valid UTF-8)
[[nodiscard]] std::expected<UrlPatternInit, Error> parse_constructor_string(std::string_view input);

}  // namespace vellico::web::urlpattern
