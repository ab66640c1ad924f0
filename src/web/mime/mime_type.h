// MIME type records: parsing and serializing as the WHATWG MIME Sniffing Standard defines them
// (https://mimesniff.spec.whatwg.org/#understanding-mime-types).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellico::web::mime {

// https://mimesniff.spec.whatwg.org/#mime-type
// Texts are UTF-8. `type`, `subtype` and parameter names are ASCII-lower-case HTTP tokens;
// parameter values hold HTTP quoted-string token code points (tab, U+0020..U+007E,
// U+0080..U+00FF). Parameters keep their first-seen order; names are unique.
struct MimeType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;

  // https://mimesniff.spec.whatwg.org/#mime-type-essence: type "/" subtype.
  [[nodiscard]] std::string essence() const;

  // The value of the parameter `name` (ASCII lower case), if present.
  [[nodiscard]] std::optional<std::string_view> parameter(std::string_view name) const;

  friend bool operator==(const MimeType&, const MimeType&) = default;
};

// The standard's only failure is "failure"; it carries no detail.
struct ParseFailure {};

// https://mimesniff.spec.whatwg.org/#parse-a-mime-type
[[nodiscard]] std::expected<MimeType, ParseFailure> parse(std::string_view input);

// https://mimesniff.spec.whatwg.org/#serialize-a-mime-type
[[nodiscard]] std::string serialize(const MimeType& mime_type);

}  // namespace vellico::web::mime
