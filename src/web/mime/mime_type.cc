#include "web/mime/mime_type.h"

#include <algorithm>

#include "web/mime/http_syntax.h"

namespace vellico::web::mime {
namespace {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_trailing_http_whitespace(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Collects code points up to (not including) the first of `stops`, advancing `position`.
std::string_view collect_until(std::string_view input, std::size_t& position,
                               std::string_view stops) {
  const std::size_t end = std::min(input.find_first_of(stops, position), input.size());
  const std::string_view run = input.substr(position, end - position);
  position = end;
  return run;
}

}  // namespace

std::string MimeType::essence() const {
  return type + '/' + subtype;
}

std::optional<std::string_view> MimeType::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// https://mimesniff.spec.whatwg.org/#parse-a-mime-type
std::expected<MimeType, ParseFailure> parse(std::string_view input) {
  // 1. Remove any leading and trailing HTTP whitespace from input.
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  input = trim_trailing_http_whitespace(input);
  // 2. Let position be a position variable for input, initially pointing at the start of input.
  std::size_t position = 0;
  // 3. Let type be the result of collecting a sequence of code points that are not U+002F (/).
  const std::string_view type = collect_until(input, position, "/");
  // 4. If type is the empty string or does not solely contain HTTP token code points, then
  //    return failure.
  if (!is_http_token(type)) return std::unexpected(ParseFailure{});
  // 5. If position is past the end of input, then return failure.
  if (position >= input.size()) return std::unexpected(ParseFailure{});
  // 6. Advance position by 1. (This skips past U+002F (/).)
  ++position;
  // 7. Let subtype be the result of collecting a sequence of code points that are not
  //    U+003B (;).
  // 8. Remove any trailing HTTP whitespace from subtype.
  const std::string_view subtype =
      trim_trailing_http_whitespace(collect_until(input, position, ";"));
  // 9. If subtype is the empty string or does not solely contain HTTP token code points, then
  //    return failure.
  if (!is_http_token(subtype)) return std::unexpected(ParseFailure{});
  // 10. Let mimeType be a new MIME type record whose type is type, in ASCII lowercase, and
  //     subtype is subtype, in ASCII lowercase.
  MimeType mime_type{ascii_lowercase(type), ascii_lowercase(subtype), {}};
  // 11. While position is not past the end of input:
  while (position < input.size()) {
    // 1. Advance position by 1. (This skips past U+003B (;).)
    ++position;
    // 2. Collect a sequence of code points that are HTTP whitespace from input given position.
    while (position < input.size() && is_http_whitespace(input[position])) ++position;
    // 3. Let parameterName be the result of collecting a sequence of code points that are not
    //    U+003B (;) or U+003D (=) from input, given position.
    // 4. Set parameterName to parameterName, in ASCII lowercase.
    std::string parameter_name = ascii_lowercase(collect_until(input, position, ";="));
    // 5. If position is not past the end of input, then:
    if (position < input.size()) {
      // 1. If the code point at position within input is U+003B (;), then continue.
      if (input[position] == ';') continue;
      // 2. Advance position by 1. (This skips past U+003D (=).)
      ++position;
    }
    // 6. If position is past the end of input, then break.
    if (position >= input.size()) break;
    // 7. Let parameterValue be null.
    std::string parameter_value;
    // 8. If the code point at position within input is U+0022 ("), then:
    if (input[position] == '"') {
      // 1. Set parameterValue to the result of collecting an HTTP quoted string from input,
      //    given position and true.
      parameter_value = collect_http_quoted_string(input, position, ExtractValue::kYes);
      // 2. Collect a sequence of code points that are not U+003B (;) from input, given position.
      collect_until(input, position, ";");
    } else {
      // 9. Otherwise:
      // 1. Set parameterValue to the result of collecting a sequence of code points that are
      //    not U+003B (;) from input, given position.
      // 2. Remove any trailing HTTP whitespace from parameterValue.
      parameter_value = trim_trailing_http_whitespace(collect_until(input, position, ";"));
      // 3. If parameterValue is the empty string, then continue.
      if (parameter_value.empty()) continue;
    }
    // 10. If all of the following are true: parameterName is not the empty string;
    //     parameterName solely contains HTTP token code points; parameterValue solely contains
    //     HTTP quoted-string token code points; mimeType's parameters[parameterName] does not
    //     exist; then set mimeType's parameters[parameterName] to parameterValue.
    if (is_http_token(parameter_name) && is_http_quoted_string_tokens(parameter_value) &&
        !mime_type.parameter(parameter_name)) {
      mime_type.parameters.emplace_back(std::move(parameter_name), std::move(parameter_value));
    }
  }
  // 12. Return mimeType.
  return mime_type;
}

// https://mimesniff.spec.whatwg.org/#serialize-a-mime-type
std::string serialize(const MimeType& mime_type) {
  // 1. Let serialization be the concatenation of mimeType's type, U+002F (/), and mimeType's
  //    subtype.
  std::string serialization = mime_type.essence();
  // 2. For each name → value of mimeType's parameters:
  for (const auto& [name, value] : mime_type.parameters) {
    // 1.-3. Append ";", name and "=".
    serialization += ';';
    serialization += name;
    serialization += '=';
    // 4. If value does not solely contain HTTP token code points or value is the empty string,
    //    then: precede each occurrence of U+0022 (") or U+005C (\) in value with U+005C (\);
    //    prepend and append U+0022 (").
    if (!is_http_token(value)) {
      serialization += '"';
      for (const char c : value) {
        if (c == '"' || c == '\\') serialization += '\\';
        serialization += c;
      }
      serialization += '"';
    } else {
      // 5. Append value to serialization.
      serialization += value;
    }
  }
  // 3. Return serialization.
  return serialization;
}

}  // namespace vellico::web::mime
