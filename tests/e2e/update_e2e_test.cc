// The start-up update prompt end to end: the real shell (test launcher) in Xvfb with openbox,
// against an HTTPS update server on 127.0.0.1 whose test authority only this run trusts,
// releases signed by the reference minisign program, and a stand-in installer that records
// its start.
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/page_harness.h"
#include "tests/e2e/x_window.h"
#include "tests/support/tls_server.h"
#include "tests/unit/update/minisign_cli.h"

namespace vellico {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using testing::output_of;

// Xvfb resets when its last client leaves, refusing connections for a moment; one client held
// for the run keeps it up between the tests.
const auto* const kHeldDisplay = ::testing::AddGlobalTestEnvironment(new testing::HeldDisplay);

// Titles are compared for equality, so both constants must match the dialog's wording to the
// character. The no-prompt checks only look for these two strings and would not notice a dialog
// with another title.
constexpr std::string_view kEnglishTitle = "Vellico update available";
constexpr std::string_view kChineseTitle = "Vellico 有新版本";
// How long the shell is watched for a dialog that should not come.
constexpr auto kQuietPeriod = 2s;

// A file that can't be opened reads as an empty string, not an error. The polling callers count on
// this: a request log or installer record that doesn't exist yet simply looks empty. Binary mode
// keeps the installer's bytes unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls every 50 ms. Only the sleeps count towards `limit`, so 30s means 600 sleeps plus however
// long the predicate takes, which adds up when it starts xdotool and xprop.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 30s) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look after the final sleep, so a condition that came true during it still counts. It
  // also means the predicate runs at least once with a zero limit.
  return pred();
}

// The visible windows of `pid` and their titles (_NET_WM_NAME, UTF-8).
std::map<std::string, std::string> window_titles(pid_t pid) {
  std::map<std::string, std::string> titles;
  std::istringstream ids(
      output_of(fmt::format("xdotool search --onlyvisible --pid {} --name '' 2>/dev/null", pid)));
  for (std::string id; ids >> id;) {
    // The UTF-8 locale makes xprop print the Chinese title as characters instead of escapes;
    // without it the title would never equal kChineseTitle.
    const std::string line =
        output_of(fmt::format("LC_ALL=C.UTF-8 xprop -id {} _NET_WM_NAME 2>/dev/null", id));
    // xprop prints the title in double quotes, as in `= "Vellico"`. Taking the first and the last
    // quote keeps any quotes inside the title. A window that vanished after the search, or has no
    // such property, yields no quoted text and is left out.
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open != std::string::npos && close > open) {
      titles[id] = line.substr(open + 1, close - open - 1);
    }
  }
  return titles;
}

// The id of the visible window of `pid` titled `title`, once there is one.
std::string wait_for_titled_window(pid_t pid, std::string_view title,
                                   std::chrono::milliseconds limit = 30s) {
  // Stays empty when the time runs out, which is how callers detect failure. If several windows
  // share the title, the last in the map's id order wins.
  std::string found;
  eventually(
      [&] {
        for (const auto& [id, name] : window_titles(pid)) {
          if (name == title) found = id;
        }
        return !found.empty();
      },
      limit);
  return found;
}

// Every thread's stack in `pid`, for a failure that leaves the shell hanging.
std::string stacks_of(pid_t pid) {
  if (!fs::exists("/usr/bin/gdb")) return "(no gdb here)";
  // Batch mode makes gdb detach and quit after printing at most 15 frames per thread; grep drops
  // the line it prints for each thread it finds.
  return output_of(fmt::format(
      "/usr/bin/gdb -p {} -batch -nx -ex 'thread apply all bt 15' 2>&1 | grep -v '^\\[New LWP'",
      pid));
}

class UpdateE2E : public testing::PageTest {
 protected:
  static void SetUpTestSuite() {
    keys_ = new fs::path(update::testing::make_temp_dir("vellico-update-keys"));
    release_key_ =
        new update::testing::MinisignKey(update::testing::MinisignKey::generate(*keys_, "release"));
    other_key_ =
        new update::testing::MinisignKey(update::testing::MinisignKey::generate(*keys_, "other"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*keys_);
    delete keys_;
    delete release_key_;
    delete other_key_;
  }

  void SetUp() override {
    PageTest::SetUp();
    fs::create_directories(home_ / "server");
    // The base name "update" has to agree with the update.pem and update.key paths given to the
    // server below; start_shell() hands the same update.pem to the shell as its root.
    ASSERT_FALSE(testing::TlsServer::make_certificate(home_, "update").empty());
    update_server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", VELLICO_UPDATE_SERVER, "--cert", (home_ / "update.pem").string(),
        "--key", (home_ / "update.key").string(), "--dir", (home_ / "server").string(),
        "--port-file", (home_ / "port").string()});
    // The port is known only once the server has written this file. publish() puts update_base_
    // into the manifest's download URL, so nothing can be published before this point.
    ASSERT_TRUE(eventually([&] { return fs::exists(home_ / "port"); }))
        << update_server_->stderr_text();
    update_base_ = "https://127.0.0.1:" + read_file(home_ / "port");

    // openbox gives the dialog keyboard focus, as a user's desktop would.
    manager_ = testing::start_window_manager(home_ / "openbox");
    ASSERT_NE(manager_, nullptr);
  }

  // The shell goes first, while the window manager and server it uses are still there. Resetting
  // an empty pointer does nothing, so this also works after a SetUp that stopped halfway or a test
  // that already dropped its shell.
  void TearDown() override {
    shell_.reset();
    manager_.reset();
    update_server_.reset();
    PageTest::TearDown();
  }

  // The server's answers: path → {status, file}.
  void routes(const nlohmann::json& table) {
    // Written aside and renamed into place, so the server sees either the old table or the new
    // one, never half a file. The temporary stream closes at the end of this statement, before the
    // rename. Each call replaces the whole table.
    std::ofstream(home_ / "server/routes.json.tmp") << table.dump();
    fs::rename(home_ / "server/routes.json.tmp", home_ / "server/routes.json");
  }

  // Publishes the stand-in installer (or `bytes` in its place) signed with `key` for `signed_for`,
  // and a manifest announcing `announced` with the download at `download_path`.
  void publish(const std::string& announced, const std::string& signed_for,
               const update::testing::MinisignKey& key, std::string download_path = "/installer",
               std::optional<std::string> served_bytes = std::nullopt) {
    const fs::path installer = home_ / "server/installer";
    // Overwriting matters because tests publish repeatedly into one folder, and an earlier case
    // may have left altered bytes there.
    fs::copy_file(VELLICO_FAKE_INSTALLER, installer, fs::copy_options::overwrite_existing);
    // The version goes into the signature's comment, separately from the manifest's: announcing
    // 99.0.0 with `signed_for` 98.0.0 gives a genuine signature that names the wrong release.
    const std::string signature = update::testing::base64(
        key.sign(installer, "timestamp:1765600000\tfile:vellico-installer\tversion:" + signed_for,
                 update::testing::SignForm::kPrehashed));
    ASSERT_FALSE(signature.empty());
    // Must come after signing: the signature then covers the original installer while the server
    // hands out these bytes.
    if (served_bytes) update::testing::write_file(installer, *served_bytes);
    nlohmann::json entry = {{"url", update_base_ + download_path}, {"signature", signature}};
    // Both architectures share one entry, so the tests run unchanged on either.
    nlohmann::json manifest = {{"version", announced},
                               {"notes", "e2e release"},
                               {"platforms", {{"linux-x86_64", entry}, {"linux-aarch64", entry}}}};
    std::ofstream(home_ / "server/latest.json") << manifest.dump();
    // The download is routed at /installer whatever `download_path` says; a caller wanting another
    // answer replaces the table afterwards.
    routes({{"/latest.json", {{"status", 200}, {"file", "latest.json"}}},
            {"/installer", {{"status", 200}, {"file", "installer"}}}});
  }

  fs::path record_file() const { return home_ / "installer-record"; }

  void start_shell(std::map<std::string, std::string> env = {},
                   std::optional<std::string> endpoint = std::nullopt) {
    env.emplace("VELLICO_FAKE_INSTALLER_RECORD", record_file().string());
    env.emplace("TMPDIR", home_.string());
    // emplace() leaves an existing key alone, so a caller's LANGUAGE of zh_CN survives and en_US
    // is only the default.
    env.emplace("LANGUAGE", "en_US");
    // The shell is given the release key alone, which is what makes a signature by other_key_
    // fail.
    shell_ = launch(frontend_.url("/"), false, std::move(env),
                    {"updater-endpoint=" + endpoint.value_or(update_base_ + "/latest.json"),
                     "updater-roots=" + (home_ / "update.pem").string(),
                     "updater-pubkey=" +
                         update::testing::base64(update::testing::read_file(release_key_->pub))});
    // Equality keeps "Vellico update available" from passing for the main window. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_FALSE(wait_for_titled_window(shell_->pid(), "Vellico").empty()) << shell_->stderr_text();
  }

  bool requested(std::string_view path) const {
    const std::string log = read_file(home_ / "server/requests.log");
    // The newline anchors the match to the end of a log line. The leading slash matters too:
    // "/missing-installer" does not count as "/installer".
    return log.find(std::string(path) + "\n") != std::string::npos;
  }

  // The shell asked for the manifest, showed no dialog for a while, and still runs.
  void expect_no_prompt(bool manifest_reachable = true) {
    if (manifest_reachable) {
      // Seeing the request first ensures the quiet period starts after the update check has begun;
      // otherwise a slow start could look like no prompt.
      ASSERT_TRUE(eventually([&] { return requested("/latest.json"); }));
    }
    std::this_thread::sleep_for(kQuietPeriod);
    for (const auto& [id, title] : window_titles(shell_->pid())) {
      EXPECT_NE(title, kEnglishTitle);
      EXPECT_NE(title, kChineseTitle);
    }
    EXPECT_TRUE(alive(*shell_)) << shell_->stderr_text();
  }

  // After the user accepted: the download was asked for, nothing started, the shell runs on.
  void expect_nothing_started() {
    ASSERT_TRUE(eventually([&] { return requested("/installer"); }));
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_FALSE(fs::exists(record_file()));
    EXPECT_TRUE(alive(*shell_)) << shell_->stderr_text();
  }

  void press(const std::string& window_id, const std::string& key) {
    // `key` is left unquoted so that "Tab Return" reaches xdotool as two keys. --sync waits until
    // the window is active, so the keys don't go elsewhere; activation needs the running window
    // manager.
    output_of(fmt::format("xdotool windowactivate --sync {} key {} 2>/dev/null", window_id, key));
  }

  HttpServer frontend_{[](const HttpRequest&) {
    return HttpResponse{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                        .body = "<!doctype html><title>e2e</title><p>update e2e</p>"};
  }};
  std::unique_ptr<ChildProcess> update_server_;
  std::unique_ptr<ChildProcess> manager_;
  std::unique_ptr<ChildProcess> shell_;
  // Has no trailing slash; paths appended to it begin with one.
  std::string update_base_;
  static inline fs::path* keys_ = nullptr;
  static inline update::testing::MinisignKey* release_key_ = nullptr;
  static inline update::testing::MinisignKey* other_key_ = nullptr;
};

TEST_F(UpdateE2E, NothingToInstallShowsNothingAndTheShellRunsOn) {
  const std::string same_version = VELLICO_VERSION;
  struct Case {
    std::string name;
    nlohmann::json routes;  // null: publish the running version
  };
  const Case cases[] = {
      {"404", {{"/latest.json", {{"status", 404}}}}},
      {"500", {{"/latest.json", {{"status", 500}}}}},
      {"204", {{"/latest.json", {{"status", 204}}}}},
      {"the running version", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A /latest.json line left by the previous case would satisfy expect_no_prompt() before this
    // shell had asked for anything.
    fs::remove(home_ / "server/requests.log");
    if (c.routes.is_null()) {
      // Manifest, signature and download are all in order here, so only the version comparison can
      // keep the prompt away.
      publish(same_version, same_version, *release_key_);
    } else {
      routes(c.routes);
    }
    start_shell();
    expect_no_prompt();
    EXPECT_FALSE(requested("/installer"));
    shell_.reset();
  }
  // No server at all.
  SCOPED_TRACE("server down");
  start_shell({}, "https://127.0.0.1:9/latest.json");
  // No request can reach the test server's log in this case, so waiting for one would time out.
  expect_no_prompt(false);
}

TEST_F(UpdateE2E, ANewerVersionAsksInTheUsersLanguageAndDecliningKeepsTheShell) {
  // Published once for all cases: declining must not stop the next launch from asking again. The
  // request log is kept as well, since no case may fetch the installer.
  publish("99.0.0", "99.0.0", *release_key_);
  struct Case {
    std::string language;
    std::string_view title;
    std::string how;  // keys to press, or "close"
  };
  const Case cases[] = {
      // From the focused "Update now" to "Later", and press it.
      {"en_US", kEnglishTitle, "Tab Return"},
      {"en_US", kEnglishTitle, "Escape"},
      {"zh_CN", kChineseTitle, "close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    start_shell({{"LANGUAGE", c.language}});
    const std::string dialog = wait_for_titled_window(shell_->pid(), c.title);
    ASSERT_FALSE(dialog.empty()) << shell_->stderr_text();
    if (c.how == "close") {
      // A try whose own connection to the display fails is made again.
      ASSERT_TRUE(eventually([&] { return testing::request_close(dialog) == 0; }, 5s));
    } else {
      press(dialog, c.how);
    }
    // Looks for the window id, not the title, so it is this very dialog that has to disappear.
    ASSERT_TRUE(eventually([&] { return window_titles(shell_->pid()).count(dialog) == 0; }))
        << "the dialog is still open\n"
        << output_of(fmt::format("xprop -id {} WM_PROTOCOLS _NET_WM_STATE 2>&1", dialog))
        << shell_->stderr_text() << stacks_of(shell_->pid());
    // Gives a download or installer wrongly started by declining time to show up before the checks
    // below.
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(alive(*shell_)) << shell_->stderr_text();
    EXPECT_FALSE(requested("/installer"));
    EXPECT_FALSE(fs::exists(record_file()));
    shell_.reset();
  }
}

TEST_F(UpdateE2E, UpdateNowStartsTheVerifiedInstallerAndTheShellExitsWithZero) {
  publish("99.0.0", "99.0.0", *release_key_);
  start_shell();
  const std::string dialog = wait_for_titled_window(shell_->pid(), kEnglishTitle);
  ASSERT_FALSE(dialog.empty()) << shell_->stderr_text();
  press(dialog, "Return");
  auto status = shell_->wait(30s);
  ASSERT_TRUE(status.has_value()) << "the shell did not exit";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0) << shell_->stderr_text();
  // The shell's exit doesn't mean the installer has finished writing. A missing or empty record
  // has no final newline, so polling goes on until a complete line is there.
  ASSERT_TRUE(eventually([&] { return read_file(record_file()).ends_with("\n"); }));
  std::istringstream lines(read_file(record_file()));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Five fixed lines plus at least one forwarded argument; this guards the indexing below.
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5),
            (std::vector<std::string>{"ran", "/P", "/UPDATE", "/R", "/ARGS"}));
  // The shell's own launch arguments follow, as they were.
  EXPECT_EQ(got[5], frontend_.url("/"));
}

TEST_F(UpdateE2E, AnInstallerThatDoesNotVerifyIsNeverStarted) {
  struct Case {
    std::string name;
    std::string signed_for;
    bool other_key;
    std::string download_path;
    bool swap_bytes;
  };
  const Case cases[] = {
      {"bytes other than the signed ones", "99.0.0", false, "/installer", true},
      {"another key", "99.0.0", true, "/installer", false},
      {"signed for another version", "98.0.0", false, "/installer", false},
      {"404 on the download", "99.0.0", false, "/missing-installer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home_ / "server/requests.log");
    const std::string elf = read_file(VELLICO_FAKE_INSTALLER);
    // Each case breaks one thing. The altered file is the real installer with extra bytes at its
    // end, so its beginning still looks genuine.
    publish("99.0.0", c.signed_for, c.other_key ? *other_key_ : *release_key_, c.download_path,
            c.swap_bytes ? std::optional<std::string>(elf + "tampered") : std::nullopt);
    if (c.download_path != "/installer") {
      // Drops the /installer route, leaving the manifest pointing at a path the table doesn't
      // list.
      routes({{"/latest.json", {{"status", 200}, {"file", "latest.json"}}}});
    }
    start_shell();
    const std::string dialog = wait_for_titled_window(shell_->pid(), kEnglishTitle);
    ASSERT_FALSE(dialog.empty()) << shell_->stderr_text();
    press(dialog, "Return");
    if (c.download_path == "/installer") {
      expect_nothing_started();
    } else {
      // expect_nothing_started() waits for /installer, which is never requested here, so its
      // checks are repeated with this case's own path.
      ASSERT_TRUE(eventually([&] { return requested(c.download_path); }));
      std::this_thread::sleep_for(kQuietPeriod);
      // The record is not cleared between cases, so an installer started late by an earlier one
      // would also be caught here.
      EXPECT_FALSE(fs::exists(record_file()));
      EXPECT_TRUE(alive(*shell_));
    }
    shell_.reset();
  }
}

}  // namespace
}  // namespace vellico
