// Updater settings from the module configuration, platform facts and the request address.
#include "update/settings.h"

#include <gtest/gtest.h>

#include "update/platform_facts.h"
#include "update/request_url.h"

namespace vellico::update {
namespace {

using nlohmann::json;

// Checks the path from configuration to request address: JSON is parsed into settings or an exact
// error text, the bundle marker and platform facts give the target names, and endpoint templates
// are filled in and parsed as URLs. The settings tests cover defaults, both key spellings and
// refused input. The tests are independent of each other and use fixed values, apart from the two
// that look at the marker and platform of the running build.
TEST(UpdaterSettings, TheShellsOwnConfiguration) {
  const json config = {{"endpoints", {"https://updates.vellico.io/latest.json"}},
                       {"pubkey", "cHVia2V5"},
                       {"windows", {{"installMode", "passive"}}}};
  auto settings = parse_updater_settings(config);
  ASSERT_TRUE(settings.has_value()) << settings.error().message();
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->endpoints[0].href(), "https://updates.vellico.io/latest.json");
  EXPECT_EQ(settings->pubkey, "cHVia2V5");
  EXPECT_EQ(settings->install_mode(), InstallMode::kPassive);
  EXPECT_TRUE(settings->installer_args().empty());
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(settings->require_signed_version);
  EXPECT_FALSE(settings->allow_downgrades);
}

TEST(UpdaterSettings, DefaultsWhenOnlyTheKeyIsGiven) {
  // Only pubkey is required, and a key the parser does not know is ignored instead of refused.
  auto settings = parse_updater_settings({{"pubkey", "k"}, {"someOtherKey", 1}});
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->endpoints.empty());
  EXPECT_FALSE(settings->windows.has_value());
  // There is no windows section at all here, yet the accessor still answers with the passive
  // default.
  EXPECT_EQ(settings->install_mode(), InstallMode::kPassive);
}

TEST(UpdaterSettings, CamelAndKebabKeysSetTheSameField) {
  for (const bool kebab : {false, true}) {
    SCOPED_TRACE(kebab ? "kebab" : "camel");
    // Picks the spelling for this round, so one table covers both and every key in a round uses
    // the same style.
    auto key = [kebab](const char* camel, const char* kebab_form) {
      return kebab ? kebab_form : camel;
    };
    json config = {
        {"pubkey", "k"},
        {"endpoints", {"http://127.0.0.1:1/x"}},
        {key("dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"), true},
        {key("dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"), true},
        {key("dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"), true},
        {key("requireSignedVersion", "require-signed-version"), true},
        {key("allowDowngrades", "allow-downgrades"), true},
        {"windows",
         {{key("installMode", "install-mode"), "basicUi"},
          {key("installerArgs", "installer-args"), {"/D=C:\\x", "/NCRC"}}}}};
    auto settings = parse_updater_settings(config);
    ASSERT_TRUE(settings.has_value()) << settings.error().message();
    // Each value here differs from its default, so a key that was not recognised would show up as
    // false, passive or an empty list.
    EXPECT_TRUE(settings->dangerous_insecure_transport_protocol);
    EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
    EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
    EXPECT_TRUE(settings->require_signed_version);
    EXPECT_TRUE(settings->allow_downgrades);
    EXPECT_EQ(settings->install_mode(), InstallMode::kBasicUi);
    EXPECT_EQ(settings->installer_args(), (std::vector<std::string>{"/D=C:\\x", "/NCRC"}));
  }
}

TEST(UpdaterSettings, Faults) {
  const std::string insecure =
      "Error deserializing 'plugins.updater' within your Bridge configuration: The configured "
      "updater endpoint must use a secure protocol like `https`.";
  const std::pair<json, std::string> cases[] = {
      {{{"endpoints", {"http://updates.vellico.io/latest.json"}}, {"pubkey", "k"}}, insecure},
      {{{"endpoints", {"https://a/", "ftp://b/"}}, {"pubkey", "k"}}, insecure},
      {{{"endpoints", {"/latest.json"}}, {"pubkey", "k"}},
       "Error deserializing 'plugins.updater' within your Bridge configuration: relative URL "
       "without a base"},
      {{{"endpoints", {"https://a/"}}},
       "Error deserializing 'plugins.updater' within your Bridge configuration: missing field "
       "`pubkey`"},
      {{{"pubkey", "k"}, {"allowDowngrades", true}, {"allow-downgrades", false}},
       "Error deserializing 'plugins.updater' within your Bridge configuration: duplicate field "
       "`allowDowngrades`"},
      {{{"pubkey", "k"}, {"windows", {{"installMode", "quiet"}, {"install-mode", "quiet"}}}},
       "Error deserializing 'plugins.updater' within your Bridge configuration: duplicate field "
       "`installMode`"},
      {{{"pubkey", "k"}, {"windows", {{"installMode", "silent"}}}},
       "Error deserializing 'plugins.updater' within your Bridge configuration: unknown variant "
       "`silent`, expected one of `basicUi`, `quiet`, `passive`"},
  };
  for (const auto& [config, text] : cases) {
    auto settings = parse_updater_settings(config);
    ASSERT_FALSE(settings.has_value()) << config.dump();
    // The text is compared as module_start_error_text builds it, including the prefix that names
    // the configuration section.
    EXPECT_EQ(module_start_error_text(settings.error()), text) << config.dump();
  }
  // Wrong types are refused with a reader message.
  for (const json& config :
       {json{{"pubkey", 5}}, json{{"pubkey", "k"}, {"endpoints", "https://a/"}},
        json{{"pubkey", "k"}, {"requireSignedVersion", "yes"}}, json::array()}) {
    auto settings = parse_updater_settings(config);
    ASSERT_FALSE(settings.has_value()) << config.dump();
    // For wrong types only the code is fixed: a number as the key, one string in place of the
    // endpoint list, text in place of a flag, and an array in place of the object.
    EXPECT_EQ(settings.error().code(), ErrorCode::kSettings);
  }
}

TEST(UpdaterSettings, SchemeIsCaseInsensitiveAndInsecureMayBeAllowed) {
  // The leading space and the upper-case scheme do not matter, because URL parsing strips the one
  // and lowers the other before the scheme is judged.
  EXPECT_TRUE(
      parse_updater_settings({{"pubkey", "k"}, {"endpoints", {" HTTPS://a/"}}}).has_value());
  // The same kind of http address is refused in the table above; the flag alone makes it
  // acceptable.
  EXPECT_TRUE(parse_updater_settings({{"pubkey", "k"},
                                      {"endpoints", {"http://127.0.0.1:8080/latest.json"}},
                                      {"dangerous-insecure-transport-protocol", true}})
                  .has_value());
}

TEST(PlatformFacts, BundleMarker) {
  // The last three characters decide and their case counts, so "nss" gives no kind. Neither does
  // the marker that ends in underscores, and a text shorter than a marker must give nothing too.
  const std::pair<std::string_view, std::optional<BundleKind>> cases[] = {
      {"__VELLICO_BUNDLE_TYPE_NSS", BundleKind::kNsis},
      {"__VELLICO_BUNDLE_TYPE_MSI", BundleKind::kMsi},
      {"__VELLICO_BUNDLE_TYPE_DEB", BundleKind::kDeb},
      {"__VELLICO_BUNDLE_TYPE_RPM", BundleKind::kRpm},
      {"__VELLICO_BUNDLE_TYPE_APP", BundleKind::kAppImage},
      {"__VELLICO_BUNDLE_TYPE____", std::nullopt},
      {"__VELLICO_BUNDLE_TYPE_nss", std::nullopt},
      {"NS", std::nullopt},
  };
  for (const auto& [marker, kind] : cases)
    EXPECT_EQ(bundle_kind_from_marker(marker), kind) << marker;
  EXPECT_EQ(built_in_bundle_marker().size(), platform::kBundleMarkerSize);
}

TEST(PlatformFacts, TargetCandidates) {
  // The name with the bundle kind comes first and the plain one second, so the more specific entry
  // is preferred.
  PlatformFacts windows{"windows", "x86_64", BundleKind::kNsis};
  EXPECT_EQ(windows.target_candidates(),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  PlatformFacts linux_plain{"linux", "aarch64", std::nullopt};
  // Without a bundle kind there is no specific name to try, and bundle_name falls back to
  // "unknown".
  EXPECT_EQ(linux_plain.target_candidates(), std::vector<std::string>{"linux-aarch64"});
  EXPECT_EQ(linux_plain.bundle_name(), "unknown");
  PlatformFacts linux_deb{"linux", "x86_64", BundleKind::kDeb};
  EXPECT_EQ(linux_deb.target_candidates(),
            (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

TEST(PlatformFacts, ThisBuild) {
  auto facts = current_platform();
  ASSERT_TRUE(facts.has_value());
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(facts->os, "linux");
  EXPECT_EQ(facts->arch, "x86_64");
#endif
  // Holds on every platform, unlike the two names above, which are known only for this one kind of
  // build.
  EXPECT_EQ(facts->bundle, built_in_bundle_kind());
}

TEST(RequestUrl, BothPlaceholderForms) {
  // The order is current version, target, architecture and bundle type.
  const EndpointValues values{"0.2.0", "windows", "x86_64", "nsis"};
  const std::pair<std::string, std::string> cases[] = {
      {"https://u/{{current_version}}/latest.json", "https://u/0.2.0/latest.json"},
      {"https://u/%7B%7Bcurrent_version%7D%7D/latest.json", "https://u/0.2.0/latest.json"},
      {"https://u/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/"
       "%7B%7Bbundle_type%7D%7D?v={{current_version}}",
       "https://u/windows-x86_64/nsis?v=0.2.0"},
      {"https://u/{{target}}/{{arch}}/{{bundle_type}}/{{target}}",
       "https://u/windows/x86_64/nsis/windows"},
      {"https://u/%7b%7btarget%7d%7d", "https://u/%7b%7btarget%7d%7d"},  // only the upper-case form
      {"https://u/latest.json", "https://u/latest.json"},
  };
  // A placeholder may occur more than once and each occurrence is replaced. Expansion works on the
  // text alone, so an endpoint without placeholders comes back unchanged.
  for (const auto& [endpoint, url] : cases) EXPECT_EQ(expand_endpoint(endpoint, values), url);
  // Replacement runs in the fixed order: a target override holding "{{arch}}" text is
  // itself expanded by the later arch step.
  EXPECT_EQ(expand_endpoint("https://u/{{target}}", {"0.2.0", "{{arch}}", "x86", "unknown"}),
            "https://u/x86");
}

TEST(RequestUrl, ExpandedThenParsed) {
  const auto endpoint =
      web::url::parse("https://u/%7B%7Btarget%7D%7D/{{arch}}?v={{current_version}}").value();
  // The parsed endpoint stores the path's braces encoded and the query's as written.
  EXPECT_EQ(endpoint.href(), "https://u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D?v={{current_version}}");
  // The placeholders in the path are percent-encoded and the one in the query is not, so both
  // forms must be replaced in a single pass through the function for this to give a clean address.
  auto url = build_request_url(endpoint, {"0.2.0", "windows", "x86_64", "nsis"});
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://u/windows/x86_64?v=0.2.0");
  // A value that breaks the URL ends the check with the parser's message.
  const auto host_template = web::url::parse("https://{{target}}.example/").value();
  // The target becomes part of the host name, where a space is not allowed. The template itself
  // parsed, so the error appears only once the value is filled in.
  auto broken = build_request_url(host_template, {"0.2.0", "a b", "x86_64", "nsis"});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().code(), ErrorCode::kUrl);
}

}  // namespace
}  // namespace vellico::update
