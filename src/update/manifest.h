// The update manifest: the JSON document the update server answers a check with. Static form
// (a `platforms` map from target key to download), dynamic form (one top-level `url` and
// `signature`), or a six-element array read positionally as the same record.
#pragma once

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "update/error.h"
#include "web/json/reader.h"
#include "web/rfc3339/rfc3339.h"
#include "web/semver/semver.h"
#include "web/url/url.h"

namespace vellico::update {

struct PlatformEntry {
  web::url::Url url;
  std::string signature;
};

struct UpdateManifest {
  web::semver::Version version;  // leading "v" characters removed before parsing
  std::optional<std::string> notes;
  std::optional<web::rfc3339::DateTime> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;  // present: static form
  std::optional<web::url::Url> url;                               // dynamic form
  std::optional<std::string> signature;                           // dynamic form
  nlohmann::ordered_json raw;                                     // the document as received

  [[nodiscard]] bool is_static() const { return platforms.has_value(); }
};

// Field faults: kUrl (a download address that is not a URL), kMissingField, kDuplicateField,
// kInvalidField, kInvalidVersion, kInvalidPubDate, kUrlNotSet, kSignatureNotSet.
[[nodiscard]] std::expected<UpdateManifest, Error> read_update_manifest(
    const web::json::OrderedDocument& document);

// JSON text first (kJson when it is not JSON), then the fields.
[[nodiscard]] std::expected<UpdateManifest, Error> read_update_manifest(std::string_view text);

}  // namespace vellico::update
