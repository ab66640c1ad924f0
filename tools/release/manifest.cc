/*
 * Splits target arguments and builds the update manifest's JSON from values the caller has
 * gathered. Inputs are checked before any text is produced, and the first problem found is
 * returned as a message; neither function touches the file system.
 */
#include "manifest.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "web/base64/base64.h"
#include "web/rfc3339/rfc3339.h"
#include "web/semver/semver.h"
#include "web/url/url.h"

namespace vellico::release {

std::expected<TargetArgument, std::string> parse_target_argument(std::string_view text) {
  const auto equals = text.find('=');
  const auto comma = text.rfind(',');
  // The order test keeps the length below from wrapping: "a,b=c" has its comma at 1 and its equals
  // sign at 3.
  if (equals == std::string_view::npos || comma == std::string_view::npos || comma < equals) {
    return std::unexpected(fmt::format("--target takes KEY=URL,SIGFILE, not \"{}\"", text));
  }
  // For "k=a?x=1,2,s.sig" the cuts fall at 1 and 9, giving "k", "a?x=1,2" and "s.sig".
  TargetArgument target{std::string(text.substr(0, equals)),
                        std::string(text.substr(equals + 1, comma - equals - 1)),
                        std::string(text.substr(comma + 1))};
  if (target.key.empty() || target.url.empty() || target.signature_file.empty()) {
    return std::unexpected(fmt::format("--target takes KEY=URL,SIGFILE, not \"{}\"", text));
  }
  return target;
}

std::expected<std::string, std::string> write_manifest(const ManifestInput& input) {
  // The leading v is dropped only for the check; the manifest carries the version as given.
  if (auto version = web::semver::parse(web::semver::strip_leading_v(input.version)); !version) {
    return std::unexpected(
        fmt::format("invalid version \"{}\": {}", input.version, version.error().message()));
  }
  if (auto date = web::rfc3339::parse(input.pub_date); !date) {
    return std::unexpected(
        fmt::format("invalid --pub-date \"{}\": {}", input.pub_date, date.error().message()));
  }
  if (input.targets.empty()) return std::unexpected<std::string>("no --target given");

  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  for (const auto& target : input.targets) {
    if (target.key.empty()) return std::unexpected<std::string>("a target key is empty");
    // Without this test the assignment below would silently overwrite the earlier entry.
    if (platforms.contains(target.key)) {
      return std::unexpected(fmt::format("target \"{}\" is given twice", target.key));
    }
    auto url = web::url::parse(target.url);
    if (!url) {
      return std::unexpected(fmt::format("invalid URL for target \"{}\": {}", target.key,
                                         web::url::to_string(url.error())));
    }
    // Writes the parsed URL's own serialisation, not the argument's text.
    platforms[target.key] = {{"signature", web::base64::encode(target.signature)},
                             {"url", std::string(url->href())}};
  }
  nlohmann::ordered_json manifest = {{"version", input.version},
                                     {"notes", input.notes},
                                     {"pub_date", input.pub_date},
                                     {"platforms", std::move(platforms)}};
  // dump throws on strings that are not valid UTF-8; catching it here turns that into an ordinary
  // error result.
  try {
    return manifest.dump(2) + "\n";
  } catch (const nlohmann::json::type_error&) {
    return std::unexpected<std::string>("the version, notes and keys must be UTF-8 text");
  }
}

}  // namespace vellico::release
