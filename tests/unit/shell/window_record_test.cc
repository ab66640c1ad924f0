/*
 * Checks how a JSON object becomes a window record, and what the compiled-in manifest and package
 * record contain. The record tests go through read_window_record, which yields either a
 * WindowRecord or an error text, and compare the result with literal values, a default record or
 * main_window_record(). That last one ties the two halves together, because the manifest's window
 * list must equal it. The manifest tests take no input, so a change to the built-in settings they
 * name has to be made here as well.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/app_manifest.h"
#include "shell/window_record_json.h"

namespace vellico::shell {
namespace {

using nlohmann::json;

// The single checks pin the default values; the last line ties the reader to WindowRecord's own
// initial values, so a default changed in only one of the two places fails.
TEST(WindowRecord, EmptyRecordReadsAsTheDefaults) {
  const auto record = read_window_record(json::object());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->label, "main");
  EXPECT_EQ(record->title, "Bridge App");
  EXPECT_EQ(record->width, 800.0);
  EXPECT_EQ(record->height, 600.0);
  EXPECT_FALSE(record->center);
  EXPECT_TRUE(record->decorations);
  EXPECT_TRUE(record->drag_drop_enabled);
  EXPECT_EQ(record->url, PageRef(AppPath{"index.html"}));
  EXPECT_TRUE(record->create);
  EXPECT_FALSE(record->min_width.has_value());
  EXPECT_TRUE(record->general_autofill_enabled);
  EXPECT_EQ(*record, WindowRecord{});
}

// Eight keys are given and the rest stay at their defaults, so a ninth setting changed in
// main_window_record() fails here until the JSON has it too.
TEST(WindowRecord, MainWindowDiffersFromTheDefaultsOnlyWhereItShould) {
  const json main = {{"title", "Vellico"},   {"width", 1440},           {"height", 900},
                     {"minWidth", 1024},     {"minHeight", 640},        {"center", true},
                     {"decorations", false}, {"dragDropEnabled", false}};
  EXPECT_EQ(read_window_record(main).value(), main_window_record());
  EXPECT_EQ(compiled_manifest().windows, std::vector<WindowRecord>{main_window_record()});
}

TEST(WindowRecord, HyphenatedAndCamelCaseKeysSetTheSameField) {
  // disableInputAccessoryView has two rows because it has three spellings: camel case, hyphens and
  // underscores.
  const struct {
    const char* camel;
    const char* other;
    json value;
  } cases[] = {
      {"minWidth", "min-width", 1024.5},
      {"alwaysOnTop", "always-on-top", true},
      {"userAgent", "user-agent", "agent/1"},
      {"disableInputAccessoryView", "disable-input-accessory-view", true},
      {"disableInputAccessoryView", "disable_input_accessory_view", true},
      {"limitNavigationsToAppBoundDomains", "limit-navigations-to-app-bound-domains", true},
      {"backgroundColor", "background-color", "#102030"},
      {"titleBarStyle", "title-bar-style", "Overlay"},
  };
  for (const auto& c : cases) {
    const auto a = read_window_record(json{{c.camel, c.value}});
    const auto b = read_window_record(json{{c.other, c.value}});
    ASSERT_TRUE(a && b) << c.other;
    EXPECT_EQ(*a, *b) << c.other;
    // Without this, a key that is accepted but ignored would pass, as both records would then
    // equal the defaults. Each value in the table must therefore differ from its field's default.
    EXPECT_NE(*a, WindowRecord{}) << c.camel << " changed nothing";
    // Both spellings in one record name one field twice.
    EXPECT_FALSE(read_window_record(json{{c.camel, c.value}, {c.other, c.value}})) << c.other;
  }
}

TEST(WindowRecord, EveryOneOfTheHundredAndOneSpellingsIsAccepted) {
  const auto keys = window_record_keys();
  EXPECT_EQ(keys.size(), 101u);
  // The set drops repeats, so an equal size shows that no spelling is listed twice.
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), 101u);
  EXPECT_EQ(keys.front(), "label");
  for (const auto key : keys) {
    // null is "not set" for optional fields; for the others it is a type error, never an
    // unknown field.
    const auto result = read_window_record(json{{std::string(key), nullptr}});
    // Success is fine here; only the reason for a failure matters.
    if (!result) {
      EXPECT_EQ(result.error().find("unknown field"), std::string::npos) << key;
    }
  }
}

TEST(WindowRecord, UnknownKeysAndWrongTypesMakeTheRecordInvalid) {
  // One bad key spoils the whole record, although the title beside it is valid. Keys are
  // case-sensitive, so minwidth is not minWidth.
  EXPECT_EQ(read_window_record(json{{"title", "x"}, {"minwidth", 3}}).error(),
            "unknown field `minwidth`");
  // Underscores are not a general alternative: min_width is refused although
  // disable_input_accessory_view is accepted.
  EXPECT_EQ(read_window_record(json{{"min_width", 3}}).error(), "unknown field `min_width`");
  // Values are not converted: a number in quotes is not a width, and 1 is not a boolean.
  EXPECT_FALSE(read_window_record(json{{"width", "800"}}));
  EXPECT_FALSE(read_window_record(json{{"center", 1}}));
  EXPECT_FALSE(read_window_record(json{{"theme", "blue"}}));
  // Five hex digits fit no colour form, and two bytes are too few for the 16-byte identifier.
  EXPECT_FALSE(read_window_record(json{{"backgroundColor", "#12345"}}));
  EXPECT_FALSE(read_window_record(json{{"dataStoreIdentifier", json::array({1, 2})}}));
  // An empty array is refused, whereas an empty object reads as the defaults.
  EXPECT_FALSE(read_window_record(json::array()));
}

TEST(WindowRecord, StructuredValues) {
  const json input = {
      {"url", "https://example.test/app"},
      {"preventOverflow", {{"width", 10}, {"height", 20}}},
      {"theme", "dark"},
      {"backgroundColor", json::array({1, 2, 3})},
      {"trafficLightPosition", {{"x", 5}, {"y", 6}}},
      {"dataStoreIdentifier", json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
      {"devtools", true},
  };
  const auto record = read_window_record(input).value();
  // A full https address becomes an ExternalUrl; the relative path further down becomes an
  // AppPath.
  EXPECT_EQ(record.url, PageRef(ExternalUrl{"https://example.test/app"}));
  EXPECT_EQ(record.prevent_overflow, PreventOverflow(LogicalSize{10, 20}));
  EXPECT_EQ(record.theme, Theme::Dark);
  // Three components leave alpha out, and it is filled in as 255, fully opaque.
  EXPECT_EQ(record.background_color, (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(record.traffic_light_position, (LogicalPosition{5, 6}));
  EXPECT_EQ(record.data_store_identifier->at(15), 15);
  EXPECT_EQ(record.devtools, true);
  EXPECT_EQ(read_window_record(json{{"url", "settings/page.html"}})->url,
            PageRef(AppPath{"settings/page.html"}));
  // The last two of eight hex digits are alpha: 0x80 is 128.
  EXPECT_EQ(read_window_record(json{{"backgroundColor", "#ffffff80"}})->background_color,
            (Rgba{255, 255, 255, 128}));
}

}  // namespace
}  // namespace vellico::shell

namespace vellico::shell {
namespace {

TEST(AppManifest, CompiledInIdentityAndSettings) {
  const auto manifest = compiled_manifest();
  EXPECT_EQ(manifest.app_name, "Vellico");
  EXPECT_EQ(manifest.app_version, "0.2.0");
  EXPECT_EQ(manifest.app_identifier, "com.vellico.desktop");
  EXPECT_EQ(manifest.dev_server, "http://localhost:8092/");
  EXPECT_EQ(manifest.global_page_api,
            (std::vector<std::string>{"core", "dialog", "http", "opener", "updater"}));
  EXPECT_FALSE(manifest.security.content_security_policy);
  EXPECT_FALSE(manifest.security.freeze_prototype);
  EXPECT_EQ(manifest.security.pattern, "brownfield");
  const auto& updater = manifest.module_config.at("updater");
  EXPECT_EQ(updater.at("endpoints").size(), 1u);
  EXPECT_EQ(updater.at("windows").at("installMode"), "passive");
  EXPECT_EQ(manifest.module_config.size(), 1u);  // fetch, opener and dialog have no entry

  const auto package = package_record();
  EXPECT_EQ(package.name, "Vellico");
  // The package version is held parsed, so it is turned back into text. It repeats the manifest's
  // app_version, and the two must be changed together.
  EXPECT_EQ(web::semver::to_string(package.version), "0.2.0");
  EXPECT_TRUE(package.authors.empty());
  EXPECT_EQ(package.description, "Vellico desktop shell");
  EXPECT_EQ(package.short_name, "vellico-desktop");
}

}  // namespace
}  // namespace vellico::shell
