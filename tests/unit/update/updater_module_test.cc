// The `updater` commands called as the dispatcher calls them: the record and bytes resources,
// the download events on the channel, the install hand-off, and argument faults.
#include "update/updater_module.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "tests/support/http_server.h"
#include "tests/support/recording_page.h"
#include "tests/unit/update/minisign_cli.h"

namespace vellico::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vellico::testing::HttpRequest;
using vellico::testing::HttpResponse;
using vellico::testing::HttpServer;

constexpr std::string_view kWebView = "main";

// One command's outcome. The raw text is kept beside the parsed value because nlohmann::json sorts
// object keys by name, which would hide the order in which the module wrote them.
struct Answer {
  std::optional<json> value;
  std::string text;
  std::optional<std::string> error;
};

// Runs the module against a local HTTP server that serves a manifest and a signed installer. The
// check, download and signature verification run for real; just the final install step is replaced
// by one that records its arguments in installs_.
class UpdaterModuleTest : public ::testing::Test {
 protected:
  // The key pair is generated once and shared by the tests of the suite. The directory comes
  // first, because the key is written into it.
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::make_temp_dir("vellico-updater-module"));
    key_ = new testing::MinisignKey(testing::MinisignKey::generate(*dir_, "release"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete key_;
  }

  UpdaterModuleTest() {
    const fs::path file = *dir_ / "installer";
    // The signature is made over a file with the same bytes that the server hands out from
    // installer_, so a download verifies until a test changes that member.
    testing::write_file(file, installer_);
    // The signed comment names version 0.3.0, like the manifest below, and the inputs set
    // require_signed_version. Change the two versions together.
    const std::string sig = testing::base64(
        key_->sign(file, "timestamp:1765600000\tversion:0.3.0", testing::SignForm::kPrehashed));
    manifest_ = json{{"version", "0.3.0"},
                     {"notes", "fixes"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", server_.url("/installer")}, {"signature", sig}}}}}}
                    .dump();
    UpdateService service;
    service.engine = std::shared_ptr<net::Engine>(std::move(*net::Engine::create({})));
    // Builds the updater when the service calls it, not here, so the lambda needs the fixture to
    // be alive for as long as the module may use it.
    service.make_updater = [this]() -> std::expected<Updater, Error> {
      UpdaterInputs in;
      in.settings.endpoints = {web::url::parse(server_.url("/latest.json")).value()};
      in.settings.dangerous_insecure_transport_protocol = true;
      in.settings.pubkey = testing::base64(testing::read_file(key_->pub));
      in.settings.require_signed_version = true;
      in.product_name = "Vellico";
      in.current_version = "0.2.0";
      in.platform = PlatformFacts{"linux", "x86_64", std::nullopt};
      in.executable_path = "/opt/vellico/vellico";
      return make_updater(std::move(in));
    };
    // Copies the bytes, since a span is just a view of memory owned elsewhere. The lock is there
    // because the call need not come from the test's own thread.
    service.install = [this](const UpdateRecord& record, std::span<const std::uint8_t> bytes)
        -> std::expected<void, Error> {
      std::lock_guard lock(mutex_);
      installs_.emplace_back(std::string(bytes.begin(), bytes.end()), record.relaunch);
      return {};
    };
    module_ = make_updater_module({.service = std::move(service),
                                   .resources = resources_,
                                   .pending = std::make_shared<bridge::PendingPayloads>(),
                                   .spawn_blocking = [](runtime::Task task) {
                                     // Runs the task in place, so work handed to spawn_blocking is
                                     // finished when the call returns.
                                     task();
                                     return true;
                                   }});
  }

  Answer call(std::string command, json body) {
    // The promise is shared with the responder because the answer can come after call() has given
    // up; a promise on the stack would be gone by then.
    auto promise = std::make_shared<std::promise<bridge::Response>>();
    bridge::Invocation invocation{
        .command = std::move(command),
        .body = std::move(body),
        .caller = {.window_label = "main", .webview_label = std::string(kWebView), .page = page_},
        .resolver = bridge::Resolver(bridge::Responder(
            [promise](bridge::Response response) { promise->set_value(std::move(response)); })),
    };
    EXPECT_TRUE(module_->handle(invocation));
    auto future = promise->get_future();
    // A lost answer becomes a test failure with an empty Answer after 20 seconds instead of a
    // hang.
    if (future.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    auto response = future.get();
    Answer answer;
    if (auto* ok = std::get_if<bridge::JsonAnswer>(&response)) {
      answer.value = json::parse(ok->json);
      answer.text = ok->json;
    }
    if (auto* failed = std::get_if<bridge::ErrorAnswer>(&response)) {
      answer.error = json::parse(failed->json).get<std::string>();
    }
    return answer;
  }

  // The events of the channel, in the order the page got them.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& script : page_->take()) {
      for (const char* kind : {"Started", "Progress", "Finished"}) {
        // The event may appear as plain JSON or, with its quotes escaped, inside a script string,
        // so both spellings are searched. A script adds a kind at most once.
        if (script.find(std::string("\\\"event\\\":\\\"") + kind) != std::string::npos ||
            script.find(std::string("\"event\":\"") + kind) != std::string::npos) {
          out.emplace_back(kind);
        }
      }
    }
    return out;
  }

  // The literal is split after \x7F because a hex escape takes every hex digit that follows, and
  // the E of ELF is one. The length 4 counts 0x7F, E, L and F.
  std::string installer_ = std::string("\x7F" "ELF", 4) + "module test installer";
  std::string manifest_;
  // The handler reads manifest_ and installer_ at each request, so the constructor can fill in the
  // manifest after the server has started. Both are declared before the server and so outlive it,
  // as members are destroyed in reverse order.
  HttpServer server_{[this](const HttpRequest& request) {
    if (request.path() == "/latest.json") return HttpResponse{.body = manifest_};
    if (request.path() == "/installer") return HttpResponse{.body = installer_};
    return HttpResponse{.status = 404, .reason = "Not Found"};
  }};
  std::shared_ptr<vellico::testing::RecordingPage> page_ =
      std::make_shared<vellico::testing::RecordingPage>();
  std::shared_ptr<bridge::Resources> resources_ = std::make_shared<bridge::Resources>();
  std::shared_ptr<bridge::Module> module_;
  std::mutex mutex_;
  // The installed bytes and the record's relaunch flag, one entry per install; guarded by mutex_.
  std::vector<std::pair<std::string, bool>> installs_;
  static inline fs::path* dir_ = nullptr;
  static inline testing::MinisignKey* key_ = nullptr;
};

TEST_F(UpdaterModuleTest, CheckDownloadInstall) {
  // json::array is spelled out because a braced list of string-first pairs would become a JSON
  // object, not a list of name and value pairs.
  auto checked = call("check", json{{"headers", json::array({json::array({"X-Channel", "beta"})})}, {"timeout", 5000}});
  ASSERT_TRUE(checked.value.has_value()) << checked.error.value_or("");
  // The metadata in its key order, the manifest as received.
  EXPECT_THAT(checked.text, ::testing::StartsWith("{\"rid\":"));
  EXPECT_THAT(checked.text, ::testing::HasSubstr(
                                "\"currentVersion\":\"0.2.0\",\"version\":\"0.3.0\",\"date\":"
                                "\"2026-12-01T10:00:00Z\",\"body\":\"fixes\",\"rawJson\":{"));
  EXPECT_EQ(server_.wait_for_path("/latest.json", 5s)->header("X-Channel"), "beta");
  const auto update_rid = (*checked.value)["rid"].get<std::uint32_t>();

  // Drops the scripts gathered so far, so that events() reports just the download.
  page_->take();
  auto downloaded = call("download", json{{"rid", update_rid}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(downloaded.value.has_value()) << downloaded.error.value_or("");
  const auto events = this->events();
  // The number of Progress events depends on how the body arrives, so just the first two, the last
  // and a minimum of three are fixed.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events[1], "Progress");
  EXPECT_EQ(events.back(), "Finished");

  // The download answers with the id of a second resource holding the bytes; install needs both
  // ids.
  const auto bytes_rid = downloaded.value->get<std::uint32_t>();
  auto installed = call("install", json{{"updateRid", update_rid},
                                        {"bytesRid", bytes_rid},
                                        {"restartAfterInstall", false}});
  ASSERT_TRUE(installed.value.has_value()) << installed.error.value_or("");
  // Success without a result is a JSON null, which is not the same as having no value.
  EXPECT_EQ(*installed.value, nullptr);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(installs_[0].first, installer_);
  // The explicit false reaches the record. The next test leaves the option out and gets true.
  EXPECT_FALSE(installs_[0].second);
}

TEST_F(UpdaterModuleTest, DownloadAndInstallInstallsWhatItVerified) {
  auto checked = call("check", json::object());
  ASSERT_TRUE(checked.value.has_value()) << checked.error.value_or("");
  auto done = call("download_and_install",
                   json{{"rid", (*checked.value)["rid"]}, {"onEvent", "__CHANNEL__:8"}});
  ASSERT_TRUE(done.value.has_value()) << done.error.value_or("");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(installs_[0].first, installer_);
  EXPECT_TRUE(installs_[0].second);
}

TEST_F(UpdaterModuleTest, Faults) {
  auto checked = call("check", json::object());
  ASSERT_TRUE(checked.value.has_value());
  const json update_rid = (*checked.value)["rid"];
  // The manifest still carries the signature of the old bytes, and the server picks up the change
  // at the next request, so the download row below reaches verification and fails there.
  installer_ += "!";  // no longer the signed bytes
  struct Case {
    std::string command;
    json body;
    std::string error;
  };
  const Case cases[] = {
      {"check", {{"headers", json::array({json::array({"bad name", "v"})})}},
       "invalid HTTP header name"},
      {"check", {{"headers", json::array({json::array({"X", "a\nb"})})}},
       "failed to parse header value"},
      {"download", {{"rid", 1}, {"onEvent", "__CHANNEL__:1"}}, "The resource id 1 is invalid."},
      {"download", {{"rid", update_rid}, {"onEvent", "__CHANNEL__:1"}},
       "The signature verification failed"},
      // An update record is not downloaded bytes.
      {"install", {{"updateRid", update_rid}, {"bytesRid", update_rid}},
       fmt::format("The resource id {} is invalid.", update_rid.get<std::uint32_t>())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body.dump());
    auto answer = call(c.command, c.body);
    ASSERT_TRUE(answer.error.has_value());
    EXPECT_EQ(*answer.error, c.error);
  }
  std::lock_guard lock(mutex_);
  // Each failing command must stop before the install step, including the one given a real id of
  // the wrong kind of resource.
  EXPECT_TRUE(installs_.empty());
}

}  // namespace
}  // namespace vellico::update
