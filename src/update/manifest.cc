/*
 * Turns a JSON document into an UpdateManifest. Repeated keys are refused first; then the object
 * and array forms are both reduced to one table of pointers indexed by Field, from which
 * read_fields checks and converts the values without knowing the form. The pointers lead into the
 * document, so it must stay alive and unchanged during the call, while the result holds its own
 * copy of the JSON. The first fault ends the reading, so the order of the checks decides which
 * error the caller sees.
 */
#include "update/manifest.h"

#include <fmt/core.h>

#include <array>

namespace vellico::update {
namespace {

using Json = nlohmann::ordered_json;

// The record's fields in their positional order.
enum Field : std::size_t { kVersion, kNotes, kPubDate, kPlatforms, kUrl, kSignature, kFieldCount };
// Indexed by Field, so the names must stay in the order of the enum. duplicate_field searches the
// same list.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "version", "notes", "pub_date", "platforms", "url", "signature"};
// Accepted for `version` in object manifests only; faults in it are still reported under
// "version".
constexpr std::string_view kVersionAlias = "name";

Error invalid(std::string_view field, std::string_view expected) {
  return Error(ErrorCode::kInvalidField,
               fmt::format("invalid type for `{}`: expected {}", field, expected));
}

// Absent and null both mean "not given", as for any optional field.
std::expected<std::optional<std::string>, Error> optional_string(const Json* value,
                                                                 std::string_view field) {
  // The outer expected carries a fault and the inner optional an absence, so callers test both in
  // turn. An empty string counts as given.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid(field, "a string"));
  return value->get<std::string>();
}

std::expected<web::url::Url, Error> read_url(const std::string& text) {
  auto url = web::url::parse(text);
  if (!url)
    return std::unexpected(Error(ErrorCode::kUrl, std::string(web::url::to_string(url.error()))));
  return std::move(*url);
}

// Stricter than optional_string: a missing key is kMissingField, and null is a wrong type,
// kInvalidField.
std::expected<std::string, Error> required_string(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end())
    return std::unexpected(Error(ErrorCode::kMissingField, std::string(name)));
  if (!it->is_string()) return std::unexpected(invalid(name, "a string"));
  return it->get<std::string>();
}

std::expected<PlatformEntry, Error> read_entry(const Json& value) {
  // Checked here because find() on a value that is not an object gives end(), which would be
  // reported as a missing `url`.
  if (!value.is_object()) return std::unexpected(invalid("platforms", "a map of objects"));
  auto url_text = required_string(value, "url");
  if (!url_text) return std::unexpected(url_text.error());
  auto signature = required_string(value, "signature");
  if (!signature) return std::unexpected(signature.error());
  // The address is parsed only once both strings are present, so a missing `signature` is reported
  // ahead of a malformed `url`. Other keys of the entry are ignored.
  auto url = read_url(*url_text);
  if (!url) return std::unexpected(url.error());
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

// Reads the six fields, given where each one is in the document (nullptr when absent).
std::expected<UpdateManifest, Error> read_fields(const std::array<const Json*, kFieldCount>& fields,
                                                 const Json& raw) {
  UpdateManifest manifest;
  const Json* version = fields[kVersion];
  // Only absence is a missing field. A null version passes this test and fails the next one as
  // kInvalidField.
  if (version == nullptr) return std::unexpected(Error(ErrorCode::kMissingField, "version"));
  if (!version->is_string()) return std::unexpected(invalid("version", "a string"));
  auto parsed =
      web::semver::parse(web::semver::strip_leading_v(version->get_ref<const std::string&>()));
  if (!parsed) return std::unexpected(Error(ErrorCode::kInvalidVersion, parsed.error().message()));
  manifest.version = std::move(*parsed);

  auto notes = optional_string(fields[kNotes], "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(fields[kPubDate], "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // `pub_date` is an expected around an optional: one dereference asks whether a date was given,
  // two reach its text.
  if (*pub_date) {
    auto date = web::rfc3339::parse(**pub_date);
    if (!date) return std::unexpected(Error(ErrorCode::kInvalidPubDate, date.error().message()));
    manifest.pub_date = *date;
  }

  // A null `platforms` leaves the manifest dynamic, while an empty object makes it static with no
  // entries.
  if (const Json* platforms = fields[kPlatforms]; platforms != nullptr && !platforms->is_null()) {
    if (!platforms->is_object()) return std::unexpected(invalid("platforms", "a map of objects"));
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [target, value] : platforms->items()) {
      // One faulty entry rejects the whole manifest, whichever target it belongs to.
      auto entry = read_entry(value);
      if (!entry) return std::unexpected(entry.error());
      entries.insert_or_assign(target, std::move(*entry));
    }
    manifest.platforms = std::move(entries);
  }

  // Read in the static form as well: `url` and `signature` are not required there, but when given
  // they must still be valid, and they are kept.
  auto url_text = optional_string(fields[kUrl], "url");
  if (!url_text) return std::unexpected(url_text.error());
  if (*url_text) {
    auto url = read_url(**url_text);
    if (!url) return std::unexpected(url.error());
    manifest.url = std::move(*url);
  }
  auto signature = optional_string(fields[kSignature], "signature");
  if (!signature) return std::unexpected(signature.error());
  manifest.signature = std::move(*signature);

  // Comes after `platforms` is settled, because the form decides what is required.
  // {"version":"1.0.0"} fails with kUrlNotSet, while {"version":"1.0.0","platforms":{}} passes.
  if (!manifest.is_static()) {
    if (!manifest.url) return std::unexpected(Error(ErrorCode::kUrlNotSet));
    if (!manifest.signature) return std::unexpected(Error(ErrorCode::kSignatureNotSet));
  }
  manifest.raw = raw;
  return manifest;
}

// A repeated key is a duplicate field where the reader reads it: at the top of an object
// manifest, and the `url` and `signature` of a platform entry. Repeats anywhere else (an
// ignored key, a target key of `platforms`) keep the last value, as for any map.
std::optional<Error> duplicate_field(const web::json::OrderedDocument& document) {
  const bool positional = document.value.is_array();
  for (const auto& where : document.duplicate_keys) {
    std::vector<std::string> steps;
    // Walks from the last step up to the root, inserting in front, so "/platforms/linux/url"
    // becomes "platforms", "linux", "url".
    for (auto p = where; !p.empty(); p = p.parent_pointer()) steps.insert(steps.begin(), p.back());
    // A single step means a top-level key. Array manifests are left out, as their top level has
    // positions instead of keys.
    if (!positional && steps.size() == 1) {
      const std::string& key = steps[0];
      // A repeated `name` is reported as the field it stands for.
      if (key == kVersionAlias) return Error(ErrorCode::kDuplicateField, "version");
      for (auto name : kFieldNames) {
        if (key == name) return Error(ErrorCode::kDuplicateField, key);
      }
    }
    // "3" is the position of kPlatforms, so the array form has "/3/linux/url" where the object
    // form has "/platforms/linux/url". A change to the order of Field must be repeated here.
    const bool in_entry = positional ? (steps.size() == 3 && steps[0] == "3")
                                     : (steps.size() == 3 && steps[0] == "platforms");
    if (in_entry && (steps[2] == "url" || steps[2] == "signature")) {
      return Error(ErrorCode::kDuplicateField, steps[2]);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<UpdateManifest, Error> read_update_manifest(
    const web::json::OrderedDocument& document) {
  // Has to look at the recorded repeats, because the value itself holds just the last of them.
  if (auto duplicate = duplicate_field(document)) return std::unexpected(*duplicate);
  const Json& value = document.value;
  // Value-initialised to nullptr, which read_fields takes as "absent".
  std::array<const Json*, kFieldCount> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const auto it = value.find(kFieldNames[i]);
      if (it != value.end()) fields[i] = &*it;
    }
    if (const auto alias = value.find(kVersionAlias); alias != value.end()) {
      // `version` and `name` are different keys, so the parser sees no repeat when both appear;
      // the clash is caught here, even if one of them is null.
      if (fields[kVersion] != nullptr)
        return std::unexpected(Error(ErrorCode::kDuplicateField, "version"));
      fields[kVersion] = &*alias;
    }
  } else if (value.is_array()) {
    // Each position has to be filled, so an optional field that is not given is written as null: a
    // dynamic manifest may hold null at positions 1 to 3.
    if (value.size() != kFieldCount) {
      return std::unexpected(
          Error(ErrorCode::kInvalidField,
                fmt::format("invalid length {}, expected an array of {} elements", value.size(),
                            static_cast<std::size_t>(kFieldCount))));
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) fields[i] = &value[i];
  } else {
    return std::unexpected(
        Error(ErrorCode::kInvalidField, "invalid type: expected an update manifest object"));
  }
  return read_fields(fields, value);
}

std::expected<UpdateManifest, Error> read_update_manifest(std::string_view text) {
  auto document = web::json::parse_ordered(text);
  // A syntax error keeps the parser's message under kJson, apart from the faults of single fields.
  if (!document) return std::unexpected(Error(ErrorCode::kJson, document.error().message));
  return read_update_manifest(*document);
}

}  // namespace vellico::update
