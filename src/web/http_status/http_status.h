// HTTP status codes and their reason phrases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellico::web::http_status {

// Written after a code that has no reason phrase, as in "599 <unknown status code>".
inline constexpr std::string_view kUnknownStatusText = "<unknown status code>";

// The reason phrase of `code` as the IANA HTTP Status Code Registry names it, except for
// three codes that keep the wording of the RFCs before RFC 9110: 203 "Non Authoritative
// Information", 413 "Payload Too Large" and 422 "Unprocessable Entity". Empty for a code the
// registry leaves unassigned or marks "(Unused)" (306, 418).
[[nodiscard]] std::string_view reason_phrase(std::uint16_t code);

// The code and its reason phrase separated by a space ("404 Not Found"); a code without a
// phrase is followed by kUnknownStatusText instead.
[[nodiscard]] std::string code_and_reason(std::uint16_t code);

}  // namespace vellico::web::http_status
