// Deciding on an update: the version rules, the target entry, the record and its metadata.
#include "update/update_record.h"

#include <gtest/gtest.h>

namespace vellico::update {
namespace {

// Shorthand for version literals. value() throws when the text does not parse, so a malformed
// literal fails the test at the literal instead of giving a wrong comparison.
web::semver::Version v(std::string_view text) {
  return web::semver::parse(text).value();
}

TEST(VersionRules, NewerAndDiffers) {
  struct Case {
    std::string current, offered;
    // A newer offer also differs, so the telling rows are those with newer false and differs true:
    // 0.2.0 to 0.1.9 is a downgrade, which just the second rule lets through. Equal versions,
    // build metadata included, pass neither rule.
    bool newer, differs;
  };
  const Case cases[] = {
      {"0.2.0", "0.3.0", true, true},
      {"0.2.0", "0.2.0", false, false},
      {"0.2.0", "0.1.9", false, true},
      {"0.2.0", "0.2.0-beta.1", false, true},  // a pre-release is older than its release
      {"0.2.0-beta.1", "0.2.0", true, true},
      {"0.2.0-beta.2", "0.2.0-beta.11", true, true},  // numeric fields numerically
      {"0.2.0-beta.11", "0.2.0-beta.x", true, true},  // numeric below alphanumeric
      {"0.2.0-alpha", "0.2.0-alpha.1", true, true},   // shorter list first
      {"0.2.0", "0.2.0+build.2", true, true},         // build metadata breaks the tie
      {"0.2.0+build.2", "0.2.0+build.10", true, true},
      {"0.2.0+build.2", "0.2.0+build.2", false, false},
      {"0.10.0", "0.9.0", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " -> " + c.offered);
    EXPECT_EQ(newer_rule(v(c.current), v(c.offered)), c.newer);
    EXPECT_EQ(differs_rule(v(c.current), v(c.offered)), c.differs);
  }
}

// A complete set of inputs that make_updater accepts. Tests take a fresh copy and change just the
// field under test, so a fault can come from that field alone. The key is a placeholder text:
// building an updater and evaluating a manifest succeed with it.
UpdaterInputs inputs() {
  UpdaterInputs in;
  in.settings.endpoints = {web::url::parse("https://updates.vellico.io/latest.json").value()};
  in.settings.pubkey = "k";
  in.product_name = "Vellico";
  in.current_version = "0.2.0";
  in.launch_args = {"--flag"};
  // These facts give the lookup keys the tests below rely on: first windows-x86_64-nsis, then
  // windows-x86_64.
  in.platform = PlatformFacts{"windows", "x86_64", BundleKind::kNsis};
  in.executable_path = "/opt/vellico/vellico";
  return in;
}

TEST(MakeUpdater, Faults) {
  auto no_endpoints = inputs();
  no_endpoints.settings.endpoints.clear();
  EXPECT_EQ(make_updater(no_endpoints).error().message(),
            "Updater does not have any endpoints set.");

  auto other_arch = inputs();
  // The platform field holds either facts or the error from finding them, so a detection failure
  // can be carried in the inputs and comes out of make_updater as its own error.
  other_arch.platform = std::unexpected(Error(ErrorCode::kUnsupportedArch));
  EXPECT_EQ(make_updater(other_arch).error().message(),
            "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
            "`aarch64`.");
  auto other_os = inputs();
  other_os.platform = std::unexpected(Error(ErrorCode::kUnsupportedOs));
  EXPECT_EQ(make_updater(other_os).error().message(),
            "Unsupported OS, expected one of `linux`, `darwin` or `windows`.");

  auto no_exe = inputs();
  no_exe.executable_path.reset();
  EXPECT_EQ(make_updater(no_exe).error().message(),
            "Failed to determine updater package extract path.");

  // The unchanged inputs must succeed, which shows that the faults above come from the edited
  // fields. The extract path is the directory of the executable: /opt/vellico/vellico gives
  // /opt/vellico.
  auto updater = make_updater(inputs());
  ASSERT_TRUE(updater.has_value());
  EXPECT_EQ(updater->extract_path, "/opt/vellico");
  const EndpointValues values = updater->endpoint_values();
  EXPECT_EQ(values.current_version, "0.2.0");
  EXPECT_EQ(values.target, "windows");
  EXPECT_EQ(values.arch, "x86_64");
  EXPECT_EQ(values.bundle, "nsis");
  // The override is set on an updater that is already built, so endpoint_values() has to read the
  // request when called. Without an override the target is the bare OS name, here windows, with
  // the architecture kept in its own field.
  updater->request.target = "custom";
  EXPECT_EQ(updater->endpoint_values().target, "custom");
}

UpdateManifest manifest(std::string_view text) {
  auto m = read_update_manifest(text);
  // The streamed message is evaluated only when the check fails, so error() is not read on a
  // manifest that parsed.
  EXPECT_TRUE(m.has_value()) << m.error().message();
  return std::move(*m);
}

TEST(Evaluate, VersionDecides) {
  auto updater = make_updater(inputs()).value();
  const char* same = R"({"version": "v0.2.0", "url": "https://u/x.exe", "signature": "s"})";
  // Two layers are unwrapped here: the outer value() throws if the evaluation itself failed, and
  // the empty inner optional means that there is nothing to install. The leading "v" is ignored,
  // so v0.2.0 equals the current 0.2.0.
  EXPECT_FALSE(evaluate_manifest(updater, manifest(same)).value().has_value());
  const char* older = R"({"version": "0.1.0", "url": "https://u/x.exe", "signature": "s"})";
  EXPECT_FALSE(evaluate_manifest(updater, manifest(older)).value().has_value());
  const char* newer = R"({"version": "v0.3.0", "url": "https://u/x.exe", "signature": "s"})";
  auto record = evaluate_manifest(updater, manifest(newer)).value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->version, "0.3.0");

  auto downgrades = inputs();
  downgrades.settings.allow_downgrades = true;
  auto lenient = make_updater(downgrades).value();
  // With downgrades allowed, 0.1.0 is accepted because it differs from 0.2.0. The same version is
  // still refused, otherwise an up-to-date application would be offered its own version again.
  EXPECT_TRUE(evaluate_manifest(lenient, manifest(older)).value().has_value());
  EXPECT_FALSE(evaluate_manifest(lenient, manifest(same)).value().has_value());

  // An application-supplied comparison wins over both rules.
  auto custom = inputs();
  custom.app_version_rule = [](const auto&, const auto&) { return true; };
  EXPECT_TRUE(evaluate_manifest(make_updater(custom).value(), manifest(same)).value().has_value());
}

TEST(Evaluate, TargetSelection) {
  const auto updater = make_updater(inputs()).value();
  struct Case {
    std::string name;
    std::string platforms;
    // Empty means that the keys are derived from the platform facts; a value is looked up as the
    // one and only key, with no fallback.
    std::optional<std::string> target;
    // Holds the expected download URL for rows that succeed and the expected error message for
    // rows that fail. An unexpected outcome still fails the row, because a URL is then compared
    // with a message.
    std::string url_or_error;
  };
  const Case cases[] = {
      {"bundle key preferred",
       R"("windows-x86_64": {"url": "https://plain/", "signature": "s"}, "windows-x86_64-nsis": {"url": "https://nsis/", "signature": "s"})",
       std::nullopt, "https://nsis/"},
      {"plain key as fallback", R"("windows-x86_64": {"url": "https://plain/", "signature": "s"})",
       std::nullopt, "https://plain/"},
      {"no candidate", R"("windows-aarch64": {"url": "https://arm/", "signature": "s"})",
       std::nullopt,
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the response `platforms` object"},
      {"override found", R"("windows-aarch64": {"url": "https://arm/", "signature": "s"})",
       "windows-aarch64", "https://arm/"},
      {"override missing", R"("windows-x86_64": {"url": "https://plain/", "signature": "s"})",
       "linux-x86_64",
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The override goes into a copy, so a row with a target cannot affect the rows after it.
    auto with_target = updater;
    with_target.request.target = c.target;
    // A top-level url and signature are present on purpose: once a platforms object exists, they
    // must not be used, not even when no key in it matches.
    const auto m = manifest(
        R"({"version": "0.3.0", "url": "https://top/", "signature": "top", "platforms": {)" +
        c.platforms + "}}");
    auto record = evaluate_manifest(with_target, m);
    if (record.has_value()) {
      ASSERT_TRUE(record->has_value());
      EXPECT_EQ((*record)->download.url.href(), c.url_or_error);  // never the top-level url
    } else {
      EXPECT_EQ(record.error().message(), c.url_or_error);
    }
  }
  // A dynamic manifest serves the first candidate and any override.
  auto dynamic = manifest(R"({"version": "0.3.0", "url": "https://top/", "signature": "sig"})");
  // The name matches no real platform. With no platforms object there is nothing to look it up in,
  // so the top-level url and signature are used as they are.
  auto overridden = updater;
  overridden.request.target = "anything";
  for (const auto& u : {updater, overridden}) {
    auto record = evaluate_manifest(u, dynamic).value();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->download.url.href(), "https://top/");
    EXPECT_EQ(record->download.signature, "sig");
  }
  // A build without a bundle kind asks for os-arch only.
  auto plain = inputs();
  plain.platform = PlatformFacts{"linux", "x86_64", std::nullopt};
  // An empty platforms object still counts as present, so the lookup runs and fails. The message
  // lists the keys that were tried, here one, since there is no bundle kind to add.
  auto error = evaluate_manifest(make_updater(plain).value(),
                                 manifest(R"({"version": "0.3.0", "platforms": {}})"));
  EXPECT_EQ(error.error().message(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

TEST(Evaluate, RecordAndMetadata) {
  auto in = inputs();
  in.settings.windows = WindowsUpdaterSettings{InstallMode::kQuiet, {"/NCRC"}};
  bool cleaned_up = false;
  // The callback holds a reference to a local, so cleaned_up has to outlive the updater and the
  // record that carry it. Calling it through the record below shows that it was passed along.
  in.before_exit = [&cleaned_up] { cleaned_up = true; };
  const auto updater = make_updater(in).value();
  // The date has an offset and a trailing zero, and zeta stands before alpha, so that the metadata
  // check can tell normalised fields from the manifest kept as received.
  const auto m = manifest(
      R"({"version": "v0.3.0", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00.50+02:00",
      "platforms": {"windows-x86_64": {"url": "https://u/a.exe", "signature": "c2ln"}}, "zeta": 1, "alpha": 2})");
  auto record = evaluate_manifest(updater, m).value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->current_version, "0.2.0");
  EXPECT_EQ(record->product_name, "Vellico");
  EXPECT_EQ(record->download.signature, "c2ln");
  EXPECT_TRUE(record->relaunch);
  // The options join two sources: the mode and installer arguments from the Windows settings, and
  // the launch arguments from the updater inputs.
  const InstallOptions options = record->install_options();
  EXPECT_EQ(options.mode, InstallMode::kQuiet);
  EXPECT_EQ(options.installer_args, std::vector<std::string>{"/NCRC"});
  EXPECT_EQ(options.launch_args, std::vector<std::string>{"--flag"});
  record->before_exit();
  EXPECT_TRUE(cleaned_up);

  // The 7 comes back as rid. The date is converted to UTC, so 10:00:00.50+02:00 becomes
  // 08:00:00.5Z, and the version loses its "v", while rawJson keeps both texts and the key order.
  // The comparison is on the dumped text because key order is part of what is checked.
  const auto metadata = update_metadata(*record, 7);
  EXPECT_EQ(
      metadata.dump(),
      R"({"rid":7,"currentVersion":"0.2.0","version":"0.3.0","date":"2026-12-01T08:00:00.5Z",)"
      R"("body":"Fixes","rawJson":{"version":"v0.3.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00.50+02:00",)"
      R"("platforms":{"windows-x86_64":{"url":"https://u/a.exe","signature":"c2ln"}},"zeta":1,"alpha":2}})");

  const auto bare = evaluate_manifest(
      updater, manifest(R"({"version": "0.3.0", "url": "https://u/", "signature": "s"})"));
  // The first star unwraps the result and the second the optional record. Absent notes and
  // pub_date must appear as null rather than be left out: operator[] on a const json object
  // requires the key to exist.
  const auto bare_metadata = update_metadata(**bare, 1);
  EXPECT_TRUE(bare_metadata["date"].is_null());
  EXPECT_TRUE(bare_metadata["body"].is_null());
}

}  // namespace
}  // namespace vellico::update
