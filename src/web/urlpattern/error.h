// The errors of the URLPattern Standard. Every one of them is a TypeError in the standard; the
// kinds say which step failed.
#pragma once

#include <cstdint>
#include <string_view>

namespace vellico::web::urlpattern {

enum class Error : std::uint8_t {
  kInvalidPattern,    // the tokenizer or the pattern parser rejected a pattern string
  kDuplicateName,     // two groups of one component share a name
  kInvalidRegexp,     // a component's regular expression does not compile
  kInvalidComponent,  // canonicalization through the URL parser failed
  kInvalidBaseUrl,    // the base URL does not parse
  kMissingProtocol,   // a constructor string without a protocol and without a base URL
  kBaseUrlWithInit,   // a base URL passed together with a URLPatternInit
  kMatchLimit,        // matching gave up at the match or depth limit
};

[[nodiscard]] std::string_view to_string(Error error);

}  // namespace vellico::web::urlpattern
