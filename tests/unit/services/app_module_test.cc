// The `app` module through the dispatcher and the compiled-in table.
#include "services/app/app_module.h"

#include <gtest/gtest.h>

#include "access/authorization.h"
#include "bridge/dispatcher.h"
#include "platform/bundle.h"
#include "tests/unit/services/module_dispatcher.h"

namespace vellico::services {
namespace {

// Puts the module, built with fixed app details, behind a dispatcher that uses the compiled-in
// command table, so a call passes both the access check and the module's handler. The bundle
// marker is a constructor parameter so that a derived fixture can replace it.
class AppModuleTest : public ::testing::Test {
 protected:
  explicit AppModuleTest(std::string marker = "__VELLICO__BUNDLE_TYPE__NSS") {
    auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
    EXPECT_TRUE(table.has_value());
    dispatcher_ = module_dispatcher(make_app_module({.name = "Vellico",
                                                     .version = "0.2.0",
                                                     .identifier = "com.vellico.desktop",
                                                     .bundle_marker = std::move(marker)}),
                                    std::move(*table));
  }

  // The answer's JSON text, prefixed "error " for an error answer.
  std::string call(std::string_view command) {
    // Remains if no answer arrives before dispatch returns. The responder captures this local by
    // reference, so the commands called here must answer before this method ends.
    std::string answer = "<none>";
    // The origin has the host the command table was built for in the constructor.
    dispatcher_->dispatch(
        bridge::Request{.head = {.command = std::string(command),
                                 .origin = *web::url::parse("https://app.vellico.io/"),
                                 .invoke_key = "key"},
                        .body = nlohmann::json::object()},
        bridge::Caller{.window_label = "main", .webview_label = "main"},
        bridge::Responder([&](bridge::Response r) {
          if (auto* ok = std::get_if<bridge::JsonAnswer>(&r)) answer = ok->json;
          if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) answer = "error " + error->json;
        }));
    return answer;
  }

  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

// The bridge version is not among the values the fixture supplies, so it comes from the module
// itself. The bundle type is derived from the marker's last letters, NSS.
TEST_F(AppModuleTest, AnswersTheSixQueries) {
  EXPECT_EQ(call("plugin:app|version"), R"("0.2.0")");
  EXPECT_EQ(call("plugin:app|name"), R"("Vellico")");
  EXPECT_EQ(call("plugin:app|identifier"), R"("com.vellico.desktop")");
  EXPECT_EQ(call("plugin:app|bridge_version"), R"("2.12.7")");
  EXPECT_EQ(call("plugin:app|bundle_type"), R"("nsis")");
  EXPECT_EQ(call("plugin:app|supports_multiple_windows"), "true");
}

// There are two kinds of refusal. The listener commands pass the access check, but the module does
// not have them, so they are not found; the others are turned down by the access check.
TEST_F(AppModuleTest, ListenerCommandsAreNotProvidedAndTheRestNotAllowed) {
  EXPECT_EQ(call("plugin:app|register_listener"), R"(error "Command register_listener not found")");
  EXPECT_EQ(call("plugin:app|remove_listener"), R"(error "Command remove_listener not found")");
  EXPECT_EQ(call("plugin:app|exit"), R"(error "Command plugin:app|exit not allowed by ACL")");
  EXPECT_EQ(call("plugin:app|app_hide"),
            R"(error "Command plugin:app|app_hide not allowed by ACL")");
}

// Same setup with a marker whose suffix names no installer.
class UnmarkedAppModuleTest : public AppModuleTest {
 protected:
  UnmarkedAppModuleTest() : AppModuleTest("__VELLICO__BUNDLE_TYPE__UNK") {}
};

TEST_F(UnmarkedAppModuleTest, BundleTypeIsNullWithoutAKnownMarker) {
  EXPECT_EQ(call("plugin:app|bundle_type"), "null");
}

TEST(BundleMarker, LastThreeLettersNameTheInstaller) {
  // The suffix must match in upper case, so nss gives no kind. Markers shorter than three letters,
  // such as NS or the empty one, also give none.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"__VELLICO__BUNDLE_TYPE__DEB", "deb"},
      {"__VELLICO__BUNDLE_TYPE__RPM", "rpm"},
      {"__VELLICO__BUNDLE_TYPE__APP", "appimage"},
      {"__VELLICO__BUNDLE_TYPE__MSI", "msi"},
      {"__VELLICO__BUNDLE_TYPE__NSS", "nsis"},
      {"__VELLICO__BUNDLE_TYPE__UNK", std::nullopt},
      {"__VELLICO__BUNDLE_TYPE__nss", std::nullopt},
      {"NS", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [marker, type] : cases) {
    const auto kind = platform::bundle_kind_from_marker(marker);
    // Takes the name only when there is a kind, so an unknown marker compares as nullopt.
    EXPECT_EQ(kind ? std::optional(platform::bundle_kind_name(*kind)) : std::nullopt, type)
        << marker;
  }
}

TEST(BundleMarker, TheBuiltInMarkerIsFixedWidthWithThePrefix) {
  const std::string marker = platform::built_in_bundle_marker();
  // The prefix has 24 characters and the suffix three, which makes 27.
  EXPECT_EQ(marker.size(), 27u);
  EXPECT_TRUE(marker.starts_with("__VELLICO__BUNDLE_TYPE__")) << marker;
}

}  // namespace
}  // namespace vellico::services
