// The check and the download against loopback servers: the endpoint loop, what goes on the
// wire, the download events and the verification of exactly the bytes received.
#include "update/client.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "tests/support/http_server.h"
#include "tests/unit/update/minisign_cli.h"

namespace vellico::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellico::testing::HttpRequest;
using vellico::testing::HttpResponse;
using vellico::testing::HttpServer;

// An upper limit for waits on the engine's threads and the server. A passing test returns as soon
// as the answer is there.
constexpr auto kWait = 20s;

HttpResponse json_response(std::string body) {
  return {.headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

HttpResponse status(int code, std::string reason) {
  return {.status = code, .reason = std::move(reason)};
}

std::unique_ptr<net::Engine> make_engine() {
  auto engine = net::Engine::create({});
  EXPECT_TRUE(engine.has_value());
  return std::move(*engine);
}

// An updater for this test machine's kind of build: linux, x86_64, no bundle kind, version 0.2.0.
Updater updater_for(const std::vector<std::string>& endpoints, RequestSettings request = {}) {
  UpdaterInputs in;
  for (const auto& e : endpoints) in.settings.endpoints.push_back(web::url::parse(e).value());
  // The test servers speak plain http, so insecure transport has to be allowed.
  in.settings.dangerous_insecure_transport_protocol = true;
  // A check does not verify signatures, so any text will do. The download tests put a real public
  // key into their records.
  in.settings.pubkey = "unused";
  in.product_name = "Vellico";
  in.current_version = "0.2.0";
  in.platform = PlatformFacts{"linux", "x86_64", std::nullopt};
  in.executable_path = "/opt/vellico/vellico";
  auto updater = make_updater(std::move(in)).value();
  // Request settings are not part of UpdaterInputs; they are set on the finished updater.
  updater.request = std::move(request);
  return updater;
}

CheckResult run_check(net::Engine& engine, Updater updater) {
  // Shared with the callback: the engine's thread may still be inside set_value when the
  // waiting thread returns.
  auto promise = std::make_shared<std::promise<CheckResult>>();
  // Turns the callback interface into a plain call: the engine delivers the result to the promise
  // and the test thread waits on the future.
  auto future = promise->get_future();
  check_for_update(engine, std::move(updater),
                   [promise](CheckResult result) { promise->set_value(std::move(result)); });
  EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
  return future.get();
}

// The manifest has one platform entry, by default for the target that updater_for describes;
// another key makes a release without a matching build. The download address is only copied into
// the result, as a check does not fetch it. Doubled braces are fmt's escape for single ones.
std::string manifest(std::string_view version, std::string_view platform_key = "linux-x86_64") {
  return fmt::format(
      R"({{"version":"{}","notes":"n","platforms":{{"{}":{{"url":"http://127.0.0.1:1/x","signature":"s"}}}}}})",
      version, platform_key);
}

// A port nothing listens on: a server started and stopped.
std::string closed_endpoint() {
  std::string url;
  {
    // The inner scope stops the server before the address is returned, leaving a well-formed URL
    // whose connection is refused.
    HttpServer gone([](const HttpRequest&) { return HttpResponse{}; });
    url = gone.url("/latest.json");
  }
  return url;
}

TEST(UpdateCheck, EndpointLoop) {
  // Each path answers one way; the endpoints of a case are tried in order.
  HttpServer server([](const HttpRequest& request) {
    const std::string path = request.path();
    // The leading v is accepted and dropped: the result is expected to say 0.3.0.
    if (path == "/newer") return json_response(manifest("v0.3.0"));
    if (path == "/same") return json_response(manifest("0.2.0"));
    if (path == "/none") return status(204, "No Content");
    if (path == "/missing") return status(404, "Not Found");
    if (path == "/broken") return status(500, "Internal Server Error");
    if (path == "/not-json") return json_response("{\"version\":");
    if (path == "/no-version") return json_response(R"({"notes":"x"})");
    // 200 nested arrays are well-formed JSON, so it is the depth limit that refuses them, not the
    // syntax.
    if (path == "/deep") return json_response(std::string(200, '[') + std::string(200, ']'));
    if (path == "/other-target") return json_response(manifest("0.3.0", "linux-aarch64"));
    return status(418, "I'm a teapot");
  });
  const std::string closed = closed_endpoint();
  // The requested list matters as much as the outcome: it shows where the loop stopped, as an
  // endpoint that was never asked leaves no entry.
  struct Case {
    std::string name;
    std::vector<std::string> paths;  // "closed" stands for the closed port
    std::string outcome;             // "update 0.3.0", "none", or the error text (prefix)
    std::vector<std::string> requested;
  };
  // An error status, a refused connection or a manifest without a version moves on to the next
  // endpoint. A 204, text that is not JSON or nesting that is too deep ends the check, even with
  // /newer still to come. If no endpoint gives a manifest, the outcome depends on what went wrong:
  // statuses alone give the general message, while a read or connection failure keeps its own.
  const Case cases[] = {
      {"404 then a manifest", {"/missing", "/newer"}, "update 0.3.0", {"/missing", "/newer"}},
      {"204 ends the check", {"/none", "/newer"}, "none", {"/none"}},
      {"the running version", {"/same"}, "none", {"/same"}},
      {"only error statuses",
       {"/missing", "/broken"},
       "Could not fetch a valid release JSON from the remote",
       {"/missing", "/broken"}},
      {"a manifest that does not read, then none", {"/no-version"}, "missing field `version`",
       {"/no-version"}},
      {"a manifest that does not read, then one that does", {"/no-version", "/newer"},
       "update 0.3.0", {"/no-version", "/newer"}},
      {"text that is not JSON ends the check", {"/not-json", "/newer"}, "JSON:", {"/not-json"}},
      {"JSON nested past the limit ends the check", {"/deep", "/newer"}, "JSON:", {"/deep"}},
      {"no connection, then a manifest", {"closed", "/newer"}, "update 0.3.0", {"/newer"}},
      {"no connection at all", {"closed"}, "error sending request for url", {}},
      {"no entry for this target", {"/other-target"},
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object",
       {"/other-target"}},
  };
  auto engine = make_engine();
  // The server's request list grows over all cases, and seen marks where the current one begins.
  // The first case makes two requests, so the second compares from index 2.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> endpoints;
    for (const auto& p : c.paths) endpoints.push_back(p == "closed" ? closed : server.url(p));
    CheckResult result = run_check(*engine, updater_for(endpoints));
    if (c.outcome.starts_with("update ")) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      // The result has two layers: an error, or success that holds either an update or nothing.
      // Nothing means the check worked and there is no newer version.
      ASSERT_TRUE(result->has_value());
      // "update " is 7 characters long, so the rest is the version.
      EXPECT_EQ((*result)->version, c.outcome.substr(7));
      EXPECT_EQ((*result)->download.url.href(), "http://127.0.0.1:1/x");
    } else if (c.outcome == "none") {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_FALSE(result->has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      if (c.outcome == "JSON:") {
        // The parser's wording is left open, so only the error code is compared.
        EXPECT_EQ(result.error().code(), ErrorCode::kJson);
      } else {
        EXPECT_THAT(result.error().message(), ::testing::StartsWith(c.outcome));
      }
    }
    const auto all = server.requests();
    std::vector<std::string> requested;
    for (std::size_t i = seen; i < all.size(); ++i) requested.push_back(all[i].path());
    seen = all.size();
    // Both sequence and number must match, so a repeated or additional request fails as well.
    EXPECT_EQ(requested, c.requested);
  }
}

TEST(UpdateCheck, TheRequestCarriesItsHeadersAndFilledInAddress) {
  // A 204 ends each check successfully without an update, leaving the request itself as the thing
  // to examine.
  HttpServer server([](const HttpRequest&) { return status(204, "No Content"); });
  auto engine = make_engine();
  struct Case {
    std::string name;
    RequestSettings request;
    std::string accept;
  };
  // The configured name is "accept" in lower case and still displaces the default Accept, so
  // header names are matched without regard to case.
  const Case cases[] = {
      {"defaults", {}, "application/json"},
      {"a configured Accept replaces the default",
       {.headers = {{"X-Channel", "beta"}, {"accept", "text/plain"}}},
       "text/plain"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Placeholders are filled in whether their braces are written plainly or as %7B and %7D. The
    // updater has no bundle kind, and that placeholder becomes "unknown".
    const std::string endpoint =
        server.url("/u/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D/{{bundle_type}}");
    ASSERT_TRUE(run_check(*engine, updater_for({endpoint}, c.request)).has_value());
    // Both cases ask for the same path, so n selects the request: 0 for the first case, 1 for the
    // second. Without it the second case would look at the first one's headers.
    auto request = server.wait_for_path("/u/linux/x86_64/0.2.0/unknown", kWait, n++);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->header("Accept"), c.accept);
    EXPECT_EQ(request->header("User-Agent"), "vellico-updater/0.2.0");
    // Every configured header must arrive with its value, X-Channel as well as the replaced
    // Accept.
    for (const auto& [name, value] : c.request.headers) EXPECT_EQ(request->header(name), value);
  }
  // A target override replaces the operating system's name in the address.
  ASSERT_TRUE(
      run_check(*engine, updater_for({server.url("/t/{{target}}")}, {.target = "linux-special"}))
          .has_value());
  EXPECT_TRUE(server.wait_for_path("/t/linux-special", kWait).has_value());
}

TEST(UpdateCheck, TheTimeoutEndsASlowEndpoint) {
  HttpServer server([](const HttpRequest&) {
    // Ten times the 200 ms the updater allows, so the timeout comes well before the answer even on
    // a slow machine.
    std::this_thread::sleep_for(2s);
    return status(204, "No Content");
  });
  auto engine = make_engine();
  auto result = run_check(*engine, updater_for({server.url("/slow")}, {.timeout_ms = 200}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code(), ErrorCode::kHttp);
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_THAT(result.error().message(), ::testing::HasSubstr("imed out"));
}

TEST(ContentLength, OnlyPlainDecimalCounts) {
  // The largest 64-bit value is accepted and one more gives no value instead of wrapping to 0. A
  // single leading plus is allowed, but only in front of digits; signs, spaces, hex and non-ASCII
  // bytes make the whole text invalid.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"1234", 1234},
      {"+7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12 34", std::nullopt},
      {"0x10", std::nullopt},
      {"1\xC3\xA9", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_content_length(text), expected) << text;
  }
}

TEST(RequestHeaders, NamesAreTokensAndValuesHaveNoControls) {
  // A tab is the one control character shown to be allowed in a value.
  EXPECT_TRUE(check_header("X-Token_1!", "a value\twith tab").has_value());
  EXPECT_EQ(check_header("", "v").error().message(), "invalid HTTP header name");
  EXPECT_EQ(check_header("bad name", "v").error().message(), "invalid HTTP header name");
  EXPECT_EQ(check_header("a:b", "v").error().message(), "invalid HTTP header name");
  // A line break would end this header and start another one, so the value is refused, not cut
  // short.
  EXPECT_EQ(check_header("X", "line\r\nInjected: 1").error().message(),
            "failed to parse header value");
  // The length of 4 keeps the zero byte in the string; without it the value would be a plain "nul"
  // and pass.
  EXPECT_EQ(check_header("X", std::string("nul\0", 4)).error().message(),
            "failed to parse header value");
}

// Downloads against a signing key made by the reference minisign program.
class UpdateDownload : public ::testing::Test {
 protected:
  // The keys are made once for the suite, since each needs a run of the minisign program. Records
  // trust key_; other_ exists to sign with a key they do not trust.
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::make_temp_dir("vellico-download"));
    key_ = new testing::MinisignKey(testing::MinisignKey::generate(*dir_, "release"));
    other_ = new testing::MinisignKey(testing::MinisignKey::generate(*dir_, "other"));
  }
  static void TearDownTestSuite() {
    // The directory goes first, while dir_ still points to its path.
    fs::remove_all(*dir_);
    delete dir_;
    delete key_;
    delete other_;
  }

  // Signs data the way a release would be signed and returns the signature in base64, the form an
  // update record carries. The comment is where the signed version stands. Each call overwrites
  // the same file, which is fine because the signature has been read before the next call.
  static std::string sign(const std::string& data, const std::string& comment,
                          const testing::MinisignKey& key) {
    const fs::path file = *dir_ / "installer";
    testing::write_file(file, data);
    const std::string sig = key.sign(file, comment, testing::SignForm::kPrehashed);
    EXPECT_FALSE(sig.empty());
    return testing::base64(sig);
  }

  // Builds by hand what a check would have returned, so download tests need no manifest. It trusts
  // key_ and requires a signed version; a test that wants something else changes the returned
  // record.
  static UpdateRecord record(const std::string& url, std::string signature,
                             std::string version = "0.3.0") {
    UpdateRecord r{.current_version = "0.2.0",
                   .version = std::move(version),
                   .download = {web::url::parse(url).value(), std::move(signature)}};
    r.settings.pubkey = testing::base64(testing::read_file(key_->pub));
    r.settings.require_signed_version = true;
    r.product_name = "Vellico";
    return r;
  }

  // The result together with the callbacks in the order they came, written as text for easy
  // comparison.
  struct Outcome {
    DownloadResult result;
    std::vector<std::string> events;
  };

  // Runs one download to its end and waits for the result. The event list and its mutex are shared
  // with the callbacks for the same reason as the promise: the engine's thread may still be using
  // them when this function returns.
  static Outcome run(net::Engine& engine, const UpdateRecord& r) {
    auto events = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    DownloadCallbacks callbacks{
        .on_chunk =
            [events, mutex](std::size_t length, std::optional<std::uint64_t> total) {
              // Callbacks run on the engine's side while the test thread reads the list, so both
              // take the lock.
              std::lock_guard lock(*mutex);
              events->push_back(fmt::format("chunk {} of {}", length,
                                            total ? std::to_string(*total) : "unknown"));
            },
        .on_finish =
            [events, mutex] {
              std::lock_guard lock(*mutex);
              events->push_back("finish");
            },
    };
    auto promise = std::make_shared<std::promise<DownloadResult>>();
    auto future = promise->get_future();
    download_update(engine, r, callbacks,
                    [promise](DownloadResult result) { promise->set_value(std::move(result)); });
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
    Outcome out{future.get(), {}};
    // Locked only after the result has been taken. Waiting for the result with the lock held could
    // block a callback that still has an event to add.
    std::lock_guard lock(*mutex);
    out.events = *events;
    return out;
  }

  static inline fs::path* dir_ = nullptr;
  static inline testing::MinisignKey* key_ = nullptr;
  static inline testing::MinisignKey* other_ = nullptr;
};

// Tab-separated fields, of which the version is compared with the one the endpoint announced. The
// failure cases leave that field out or announce another version.
const std::string kSigned = "timestamp:1765600000\tfile:vellico-installer\tversion:0.3.0";

TEST_F(UpdateDownload, VerifiedBytesAndTheirEvents) {
  // The literal is split because E is a hex digit: written as one, the escape would take it in as
  // part of the number.
  const std::string installer = "\x7F" "ELF pretend installer";
  const std::string empty;
  HttpServer server([&](const HttpRequest& request) {
    if (request.path() == "/sized") {
      // The explicit length is what lets on_chunk report a total.
      return HttpResponse{.headers = {{"Content-Length", std::to_string(installer.size())}},
                          .body = installer};
    }
    if (request.path() == "/empty") return HttpResponse{};
    // Streamed in chunked coding: no Content-Length.
    HttpResponse response;
    // The lambda refers to installer, which is declared before the server and so outlives it.
    response.stream = [&](const std::function<bool(std::string_view)>& send) {
      send(std::string_view(installer).substr(0, 4));
      // The pause lets the first four bytes arrive by themselves; sent together, the parts could
      // come as one chunk and the expected "chunk 4 of unknown" would not appear.
      std::this_thread::sleep_for(50ms);
      send(std::string_view(installer).substr(4));
    };
    return response;
  });
  auto engine = make_engine();
  const std::string sig = sign(installer, kSigned, *key_);

  auto sized = run(*engine, record(server.url("/sized"), sig));
  ASSERT_TRUE(sized.result.has_value()) << sized.result.error().message();
  EXPECT_EQ(std::string(sized.result->begin(), sized.result->end()), installer);
  ASSERT_FALSE(sized.events.empty());
  // The body has 22 bytes, so the first event reads "chunk 22 of 22".
  EXPECT_EQ(sized.events.front(), fmt::format("chunk {} of {}", installer.size(), installer.size()));
  EXPECT_EQ(sized.events.back(), "finish");

  auto streamed = run(*engine, record(server.url("/streamed"), sig));
  ASSERT_TRUE(streamed.result.has_value()) << streamed.result.error().message();
  // The signature made for the sized download passes here too, because it covers the joined bytes
  // and not how they were split.
  EXPECT_EQ(std::string(streamed.result->begin(), streamed.result->end()), installer);
  EXPECT_EQ(streamed.events.front(), "chunk 4 of unknown");
  EXPECT_EQ(streamed.events.back(), "finish");

  // An empty body: no chunk at all, then the verification of the empty data.
  auto nothing = run(*engine, record(server.url("/empty"), sign(empty, kSigned, *key_)));
  ASSERT_TRUE(nothing.result.has_value()) << nothing.result.error().message();
  EXPECT_TRUE(nothing.result->empty());
  // The whole list is compared: on_finish is called even though on_chunk never was.
  EXPECT_EQ(nothing.events, std::vector<std::string>{"finish"});

  auto request = server.wait_for_path("/sized", kWait);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->header("Accept"), "application/octet-stream");
  EXPECT_EQ(request->header("User-Agent"), "vellico-updater/0.2.0");
}

TEST_F(UpdateDownload, FailuresHandNothingOn) {
  const std::string installer = "\x7F" "ELF the real installer";
  HttpServer server([&](const HttpRequest& request) {
    if (request.path() == "/missing") return status(404, "Not Found");
    if (request.path() == "/broken") return status(500, "Internal Server Error");
    // One additional byte is enough to make the signature fail.
    if (request.path() == "/tampered") return HttpResponse{.body = installer + "!"};
    return HttpResponse{.body = installer};
  });
  auto engine = make_engine();
  const std::string good = sign(installer, kSigned, *key_);
  // announced is the version put into the record, which is set against the version inside the
  // signature.
  struct Case {
    std::string name;
    std::string path;
    std::string signature;
    std::string announced;
    std::string error;
  };
  // Each row breaks one thing and leaves the rest valid, so the message shows which check refused
  // it. A wrong key has its own message, separate from altered bytes. In the version rows the
  // signature itself is good, and the download is still refused.
  const Case cases[] = {
      {"404", "/missing", good, "0.3.0", "`Download request failed with status: 404 Not Found`"},
      {"500", "/broken", good, "0.3.0",
       "`Download request failed with status: 500 Internal Server Error`"},
      {"other bytes than were signed", "/tampered", good, "0.3.0",
       "The signature verification failed"},
      {"another key", "/ok", sign(installer, kSigned, *other_), "0.3.0",
       "The signature was created with a different key than the one provided"},
      {"signed for another version", "/ok", good, "0.3.1",
       "The update was signed for version 0.3.0 but the update endpoint announced version 0.3.1. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
      {"no signed version while required", "/ok",
       sign(installer, "timestamp:1765600000\tfile:vellico-installer", *key_), "0.3.0",
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run(*engine, record(server.url(c.path), c.signature, c.announced));
    // The result holds either the verified bytes or an error, so a refused download gives the
    // caller no data to install.
    ASSERT_FALSE(out.result.has_value());
    EXPECT_EQ(out.result.error().message(), c.error);
  }
  // Without the requirement, a signature that names no version passes.
  auto lenient =
      record(server.url("/ok"), sign(installer, "timestamp:1765600000", *key_), "0.3.0");
  // Only the demand for a version is lifted. The signature still comes from the trusted key and
  // covers the same bytes.
  lenient.settings.require_signed_version = false;
  EXPECT_TRUE(run(*engine, lenient).result.has_value());
}

}  // namespace
}  // namespace vellico::update
