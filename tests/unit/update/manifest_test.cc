// The update manifest reader: forms, aliases, duplicates and the field error texts.
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace vellico::update {
namespace {

// Feeds JSON texts to read_update_manifest and checks either the fields it returns or the exact
// error. A manifest has two forms: the static one maps target names to a URL and signature each,
// and the dynamic one carries a single pair at the top level; `platforms` decides which applies.
// Either may come as an object or as a positional array. The later tests fix where the reader is
// strict, such as repeated known fields, wrong types and deep nesting, and where it lets things
// pass, such as unknown keys.
TEST(UpdateManifest, StaticForm) {
  auto manifest = read_update_manifest(R"({
    "version": "v0.3.0", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00+02:00",
    "platforms": {
      "windows-x86_64": {"url": "https://u/a.exe", "signature": "c2ln", "extra": 1},
      "windows-x86_64-nsis": {"url": "https://u/b.exe", "signature": "c2lnMg=="}
    },
    "url": 5, "future": {"anything": true}})");
  // A top-level `url` of the wrong type is still a fault even though the static form ignores it.
  ASSERT_FALSE(manifest.has_value());
  EXPECT_EQ(manifest.error().message(), "invalid type for `url`: expected a string");

  // The same document with only the top-level `url` turned into a string: it is now accepted, and
  // its value plays no part in the static form.
  manifest = read_update_manifest(R"({
    "version": "v0.3.0", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00+02:00",
    "platforms": {
      "windows-x86_64": {"url": "https://u/a.exe", "signature": "c2ln", "extra": 1},
      "windows-x86_64-nsis": {"url": "https://u/b.exe", "signature": "c2lnMg=="}
    },
    "url": "https://u/ignored.exe", "future": {"anything": true}})");
  // The streamed message is evaluated only when the assertion fails, which is the only time an
  // error exists to be read.
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  // The leading "v" is dropped before the version is parsed.
  EXPECT_EQ(web::semver::to_string(manifest->version), "0.3.0");
  EXPECT_EQ(manifest->notes, "Fixes");
  ASSERT_TRUE(manifest->pub_date.has_value());
  // The offset is kept in minutes: +02:00 is 2 × 60 = 120.
  EXPECT_EQ(manifest->pub_date->offset_minutes, 120);
  ASSERT_TRUE(manifest->is_static());
  EXPECT_EQ(manifest->platforms->size(), 2u);
  EXPECT_EQ(manifest->platforms->at("windows-x86_64-nsis").url.href(), "https://u/b.exe");
  // The raw document keeps the server's key order.
  EXPECT_EQ(manifest->raw.begin().key(), "version");
  // Keys that the reader has no field for survive in the raw document as well.
  EXPECT_EQ(std::prev(manifest->raw.end()).key(), "future");
}

TEST(UpdateManifest, DynamicFormAndNameAlias) {
  // `name` takes the place of `version`, and both the pre-release and the build part survive the
  // round trip.
  auto manifest = read_update_manifest(
      R"({"name": "0.3.0-beta.1+build.7", "url": "https://u/x.exe", "signature": "c2ln"})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  // Without `platforms` the manifest is dynamic, and the URL is read from the top level.
  EXPECT_FALSE(manifest->is_static());
  EXPECT_EQ(web::semver::to_string(manifest->version), "0.3.0-beta.1+build.7");
  EXPECT_EQ(manifest->url->href(), "https://u/x.exe");
  EXPECT_EQ(manifest->notes, std::nullopt);
  EXPECT_EQ(manifest->pub_date, std::nullopt);
}

TEST(UpdateManifest, PositionalArray) {
  // The positions are version, notes, pub_date, platforms, url and signature, with null for a
  // value that is not given. Both leading v's of "vv1.0.0" are dropped.
  auto manifest = read_update_manifest(
      R"(["vv1.0.0", null, "2026-01-02T03:04:05Z", {"linux-x86_64": {"url": "https://u/l", "signature": "s"}}, null, null])");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  EXPECT_EQ(web::semver::to_string(manifest->version), "1.0.0");
  EXPECT_TRUE(manifest->is_static());
  EXPECT_EQ(manifest->pub_date->year, 2026);

  // Null in the fourth position means no platforms, so the last two entries supply the URL and
  // signature, as in the dynamic object form.
  manifest = read_update_manifest(R"(["1.0.0", "n", null, null, "https://u/x", "s"])");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->notes, "n");
  EXPECT_EQ(manifest->signature, "s");
}

TEST(UpdateManifest, FieldErrors) {
  // `name` and `version` count as one field, so giving both is a duplicate even when the values
  // agree. A null `url` is treated like an absent one. When both top-level fields are absent,
  // `url` is the one reported. The wording depends on the level: "was not set on the updater
  // response" at the top, "missing field" inside a platform entry. Repeats inside an entry are
  // found in the array form too.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"url": "https://u/x", "signature": "s"})", "missing field `version`"},
      {R"({"version": "1.0.0", "version": "1.0.1", "url": "https://u/", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"version": "1.0.0", "name": "1.0.0", "url": "https://u/", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"version": "1.0.0", "notes": "a", "notes": "b", "url": "https://u/", "signature": "s"})",
       "duplicate field `notes`"},
      {R"({"version": "1.0.0", "platforms": {"k": {"url": "https://a/", "url": "https://b/", "signature": "s"}}})",
       "duplicate field `url`"},
      {R"(["1.0.0", null, null, {"k": {"url": "https://a/", "signature": "s", "signature": "t"}}, null, null])",
       "duplicate field `signature`"},
      {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://u/x"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0", "signature": "s", "url": null})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "platforms": {"k": {"url": "https://u/x"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.0", "platforms": {"k": {"signature": "s"}}})", "missing field `url`"},
      {R"({"version": "1.0.0", "url": "/relative.exe", "signature": "s"})",
       "relative URL without a base"},
      {R"({"version": "1.0.0", "platforms": {"k": {"url": "https://a b/", "signature": "s"}}})",
       "invalid host"},
      {R"({"version": "1.0.0", "url": "/relative.exe", "signature": "s"})",
       "relative URL without a base"},
      {R"({"version": "1.0.0", "platforms": {"k": {"url": "https://a b/", "signature": "s"}}})",
       "invalid host"},
  };
  for (const auto& [text, message] : cases) {
    auto manifest = read_update_manifest(text);
    ASSERT_FALSE(manifest.has_value()) << text;
    // The whole text is compared, so changing a message means changing this table.
    EXPECT_EQ(manifest.error().message(), message) << text;
  }
}

TEST(UpdateManifest, ParserMessagesAreCarried) {
  // There is no month 13, so the date has the right shape but an impossible value.
  auto bad_date = read_update_manifest(
      R"({"version": "1.0.0", "pub_date": "2026-13-01T00:00:00Z", "url": "https://u/", "signature": "s"})");
  ASSERT_FALSE(bad_date.has_value());
  EXPECT_TRUE(bad_date.error().message().starts_with("invalid value for `pub_date`: "))
      << bad_date.error().message();
  // The prefix is fixed, while the rest comes from the date parser; this only requires that some
  // reason follows and leaves its wording open.
  EXPECT_GT(bad_date.error().message().size(),
            std::string("invalid value for `pub_date`: ").size());

  // Semantic versions need three numbers, so "1.0" fails. Only a lower-case "v" is stripped, which
  // leaves "V1.0.0" invalid, and an empty string is a bad version, not a missing field.
  for (const char* text : {R"({"version": "1.0", "url": "https://u/", "signature": "s"})",
                           R"({"version": "V1.0.0", "url": "https://u/", "signature": "s"})",
                           R"({"version": "", "url": "https://u/", "signature": "s"})"}) {
    auto manifest = read_update_manifest(text);
    ASSERT_FALSE(manifest.has_value()) << text;
    EXPECT_EQ(manifest.error().code(), ErrorCode::kInvalidVersion) << text;
  }
  // All of these are valid JSON of the wrong shape: a number as version, an array as platforms, a
  // list of five entries where six are expected, and a bare string as the document.
  for (const char* text :
       {R"({"version": 1, "url": "https://u/", "signature": "s"})",
        R"({"version": "1.0.0", "platforms": [], "url": "https://u/", "signature": "s"})",
        R"(["1.0.0", null, null, null, "u"])", R"("1.0.0")"}) {
    auto manifest = read_update_manifest(text);
    ASSERT_FALSE(manifest.has_value()) << text;
    EXPECT_EQ(manifest.error().code(), ErrorCode::kInvalidField) << text;
  }
  // Text that breaks off in the middle is a JSON error, kept apart from the field errors above.
  auto not_json = read_update_manifest("{\"version\": ");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error().code(), ErrorCode::kJson);
  // An ignored key nested past the JSON reader's limit refuses the whole manifest.
  const std::string deep_value = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string deep_text =
      R"({"version": "1.0.0", "url": "https://u/", "signature": "s", "future": )" + deep_value +
      "}";
  auto deep = read_update_manifest(deep_text);
  ASSERT_FALSE(deep.has_value());
  // Too much depth gets the same code as broken syntax.
  EXPECT_EQ(deep.error().code(), ErrorCode::kJson);
}

TEST(UpdateManifest, RepeatsWhereNoFieldIsReadAreHarmless) {
  // An ignored key and a target key given twice: the last value stands.
  auto manifest = read_update_manifest(R"({"version": "1.0.0", "x": 1, "x": 2,
      "platforms": {"k": {"url": "https://a/", "signature": "s"}, "k": {"url": "https://b/", "signature": "t"}}})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
  // The second "k" entry replaces the first one. This differs from a repeated `url` inside one
  // entry, which is refused, because target names are map keys and not fields.
  EXPECT_EQ(manifest->platforms->at("k").url.href(), "https://b/");
  // The raw document follows the same rule: of 1 and 2, the later value remains.
  EXPECT_EQ(manifest->raw["x"], 2);
}

}  // namespace
}  // namespace vellico::update
