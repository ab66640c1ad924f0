/*
 * Fills placeholders by plain text replacement on the endpoint's written form, then parses the
 * result again, so an expansion that is no longer a URL is reported as an error.
 */
#include "update/request_url.h"

#include <array>
#include <utility>

namespace vellico::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains its own placeholder
  // cannot make the loop run forever.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string expand_endpoint(std::string_view endpoint, const EndpointValues& values) {
  const std::array<std::pair<std::string_view, const std::string*>, 8> steps = {{
      {"%7B%7Bcurrent_version%7D%7D", &values.current_version},
      {"%7B%7Btarget%7D%7D", &values.target},
      {"%7B%7Barch%7D%7D", &values.arch},
      {"%7B%7Bbundle_type%7D%7D", &values.bundle},
      {"{{current_version}}", &values.current_version},
      {"{{target}}", &values.target},
      {"{{arch}}", &values.arch},
      {"{{bundle_type}}", &values.bundle},
  }};
  std::string url(endpoint);
  // The passes share one string, so a later pass also replaces a placeholder that an earlier value
  // brought in.
  for (const auto& [placeholder, value] : steps) replace_all(url, placeholder, *value);
  return url;
}

std::expected<web::url::Url, Error> build_request_url(const web::url::Url& endpoint,
                                                      const EndpointValues& values) {
  auto url = web::url::parse(expand_endpoint(endpoint.href(), values));
  if (!url)
    return std::unexpected(Error(ErrorCode::kUrl, std::string(web::url::to_string(url.error()))));
  return std::move(*url);
}

}  // namespace vellico::update
