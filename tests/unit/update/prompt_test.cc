// The start-up prompt with a fake dialog: what it asks, in which language, and what follows
// each answer.
#include "update/prompt.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/unit/update/minisign_cli.h"

namespace vellico::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellico::testing::HttpRequest;
using vellico::testing::HttpResponse;
using vellico::testing::HttpServer;

// What the prompt did, as the fakes saw it.
struct Seen {
  // The fakes run on other threads and hold this while they record, then signal the condition
  // variable below.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<platform::MessageDialogRequest> dialogs;
  std::vector<std::string> installed;  // the bytes each install got
  // Raised after a blocking task has returned, so a count of 1 means that whatever the task did
  // itself is finished.
  int tasks_done = 0;

  // Returns false if the condition is still unmet after 20 seconds. The predicate runs with the
  // mutex held, so it must not lock it again.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return pred(*this); });
  }
};

// Runs the prompt with a real engine and updater against a local HTTP server. A test calls offer()
// to publish a signed release, passes deps() to start_update_prompt, and then reads seen_ and the
// server's request list.
class UpdatePrompt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::make_temp_dir("vellico-prompt"));
    key_ = new testing::MinisignKey(testing::MinisignKey::generate(*dir_, "release"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete key_;
  }

  void SetUp() override {
    server_ = std::make_unique<HttpServer>([this](const HttpRequest& request) {
      // installer_ is read when the request comes in, so a test can change it after offer() and
      // have bytes served that do not match the signature.
      if (request.path() == "/installer") return HttpResponse{.body = installer_};
      std::lock_guard lock(answer_mutex_);
      return manifest_answer_;
    });
    auto engine = net::Engine::create({});
    // Checked before the value is moved out, since a failed result holds no engine.
    ASSERT_TRUE(engine.has_value());
    engine_ = std::shared_ptr<net::Engine>(std::move(*engine));
  }

  // Publishes the current installer_ under this version. The version also goes into the trusted
  // comment, because the updater built in deps() requires a signed version.
  void offer(const std::string& version) {
    const fs::path file = *dir_ / "installer";
    testing::write_file(file, installer_);
    const std::string sig = testing::base64(key_->sign(
        file, "timestamp:1765600000\tversion:" + version, testing::SignForm::kPrehashed));
    // Signing is done by now, so the lock covers only the answer that the server's handler reads.
    std::lock_guard lock(answer_mutex_);
    manifest_answer_.status = 200;
    manifest_answer_.reason = "OK";
    // fmt turns each doubled brace into a single one, and the three {} take the version, the
    // installer address and the signature. Base64 needs no escaping inside a JSON string.
    manifest_answer_.body = fmt::format(
        R"({{"version":"{}","platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
        version, server_->url("/installer"), sig);
  }

  // The prompt with the fakes: the dialog answers `accept`; blocking tasks run on threads of
  // their own; installs are recorded.
  PromptDeps deps(bool accept, std::vector<std::string> languages,
                  std::optional<BundleKind> bundle = std::nullopt) {
    UpdateService service;
    service.engine = engine_;
    service.make_updater = [this, bundle]() -> std::expected<Updater, Error> {
      UpdaterInputs in;
      in.settings.endpoints = {web::url::parse(server_->url("/latest.json")).value()};
      // Without this the settings would refuse the local server's plain http address.
      in.settings.dangerous_insecure_transport_protocol = true;
      in.settings.pubkey = testing::base64(testing::read_file(key_->pub));
      in.settings.require_signed_version = true;
      in.product_name = "Vellico";
      // An offer of 0.3.0 is therefore newer, while 0.2.0 is no update.
      in.current_version = "0.2.0";
      // Fixed facts keep the tests independent of the machine they run on, and they match the
      // "linux-x86_64" entry that offer() writes.
      in.platform = PlatformFacts{"linux", "x86_64", bundle};
      in.executable_path = "/opt/vellico/vellico";
      return make_updater(std::move(in));
    };
    service.install = [this](const UpdateRecord&, std::span<const std::uint8_t> bytes)
        -> std::expected<void, Error> {
      std::lock_guard lock(seen_.mutex);
      // The span does not own its bytes, so they are copied for the test to compare later.
      seen_.installed.emplace_back(bytes.begin(), bytes.end());
      seen_.changed.notify_all();
      return {};
    };
    return {
        .service = std::move(service),
        .preferred_languages = [languages] { return languages; },
        .show_dialog =
            [this, accept](platform::MessageDialogRequest request) {
              std::lock_guard lock(seen_.mutex);
              seen_.dialogs.push_back(std::move(request));
              seen_.changed.notify_all();
              return accept;
            },
        .spawn_blocking =
            [this](runtime::Task task) {
              // The thread is kept for TearDown to join. The lambda is mutable because running the
              // task may change the captured object.
              threads_.emplace_back([this, task = std::move(task)]() mutable {
                task();
                std::lock_guard lock(seen_.mutex);
                ++seen_.tasks_done;
                seen_.changed.notify_all();
              });
              return true;
            },
    };
  }

  void TearDown() override {
    engine_.reset();
    // Destroying a std::thread that is still joinable ends the process, so each one is joined
    // here, before the members they use go away.
    for (auto& t : threads_) t.join();
  }

  // Waits until the manifest was asked for and the engine has had time to answer.
  void wait_for_check() {
    ASSERT_TRUE(server_->wait_for_path("/latest.json", 20s).has_value());
    std::this_thread::sleep_for(300ms);
  }

  static inline fs::path* dir_ = nullptr;
  static inline testing::MinisignKey* key_ = nullptr;
  // The literal is split because "E" is a hex digit and would otherwise be read as part of the
  // \x7F escape.
  std::string installer_ = std::string("\x7F" "ELF", 4) + "installer body";
  std::mutex answer_mutex_;
  // Until offer() is called the server answers 204, which means there is no update.
  HttpResponse manifest_answer_{.status = 204, .reason = "No Content"};
  // Declared after the members its handler reads, so it is destroyed before them.
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<net::Engine> engine_;
  std::vector<std::thread> threads_;
  Seen seen_;
};

TEST_F(UpdatePrompt, AcceptingDownloadsVerifiesAndInstallsTheSignedBytes) {
  offer("0.3.0");
  start_update_prompt(deps(true, {"en-US"}));
  ASSERT_TRUE(seen_.wait([](const Seen& s) { return !s.installed.empty(); }));
  std::lock_guard lock(seen_.mutex);
  // Comparing the whole list also proves that there was just one install.
  EXPECT_EQ(seen_.installed, std::vector<std::string>{installer_});
  ASSERT_EQ(seen_.dialogs.size(), 1u);
  const auto& dialog = seen_.dialogs[0];
  EXPECT_EQ(dialog.title, "Vellico update available");
  EXPECT_EQ(dialog.message,
            "Version 0.3.0 is ready to install. Update now? Vellico will restart when it's done.");
  EXPECT_EQ(dialog.kind, platform::MessageKind::Info);
  EXPECT_EQ(dialog.buttons.set, platform::MessageButtonSet::OkCancelCustom);
  EXPECT_EQ(dialog.buttons.captions, (std::vector<std::string>{"Update now", "Later"}));
  EXPECT_FALSE(dialog.owner.has_value());
}

TEST_F(UpdatePrompt, TheFirstPreferredLanguageChoosesTheTexts) {
  offer("0.3.0");
  // The underscore form counts as Chinese, and the "en" after it has no say.
  start_update_prompt(deps(false, {"zh_CN", "en"}));
  ASSERT_TRUE(seen_.wait([](const Seen& s) { return s.tasks_done == 1; }));
  std::lock_guard lock(seen_.mutex);
  ASSERT_EQ(seen_.dialogs.size(), 1u);
  EXPECT_EQ(seen_.dialogs[0].title, "Vellico 有新版本");
  EXPECT_EQ(seen_.dialogs[0].buttons.captions, (std::vector<std::string>{"现在更新", "稍后"}));
}

TEST_F(UpdatePrompt, DecliningDownloadsNothing) {
  offer("0.3.0");
  start_update_prompt(deps(false, {}));
  ASSERT_TRUE(seen_.wait([](const Seen& s) { return s.tasks_done == 1; }));
  // A download started by mistake would need a moment to reach the server, so the test waits
  // before it looks.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen_.dialogs.size(), 1u);
  EXPECT_TRUE(seen_.installed.empty());
  for (const auto& request : server_->requests()) EXPECT_NE(request.path(), "/installer");
}

TEST_F(UpdatePrompt, NoUpdateAsksNothing) {
  // The order matters: the first round needs the initial 204 answer, which offer() replaces for
  // good in the second.
  for (const std::string& answer : {std::string("204"), std::string("0.2.0")}) {
    SCOPED_TRACE(answer);
    if (answer != "204") offer(answer);
    // The count taken here lets the wait skip earlier requests; otherwise the second round would
    // be satisfied by the first round's request.
    const std::size_t before = server_->requests().size();
    start_update_prompt(deps(true, {}));
    ASSERT_TRUE(server_->wait_for_path("/latest.json", 20s, before).has_value());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(seen_.dialogs.empty());
  }
}

TEST_F(UpdatePrompt, ABuildWithoutALinuxInstallerKindNeverAsks) {
  offer("0.3.0");
  // The manifest has a newer version, but with a deb bundle the prompt stops before it even
  // requests it.
  start_update_prompt(deps(true, {}, BundleKind::kDeb));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(seen_.dialogs.empty());
}

TEST_F(UpdatePrompt, ABadDownloadAfterAcceptingInstallsNothing) {
  offer("0.3.0");
  installer_ += "tampered";  // served bytes differ from the signed ones
  start_update_prompt(deps(true, {}));
  ASSERT_TRUE(server_->wait_for_path("/installer", 20s).has_value());
  std::this_thread::sleep_for(300ms);
  // The question comes before the download, so the dialog was shown once although the bytes then
  // failed verification.
  EXPECT_EQ(seen_.dialogs.size(), 1u);
  EXPECT_TRUE(seen_.installed.empty());
}

}  // namespace
}  // namespace vellico::update
