// Shared by the page-level end-to-end tests: a server of fixed pages on 127.0.0.1, and a
// fixture that launches the test launcher with its own data folders and reads the JSON a page
// reports back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/process.h"

namespace vellico::testing {

inline void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A server of fixed pages; "{FRONT}" and "{OTHER}" in a page become the two servers' URLs.
// Paths without a page are answered 204.
class Site {
 public:
  explicit Site(std::map<std::string, std::string> pages)
      : pages_(std::move(pages)), server_([this](const HttpRequest& r) { return serve(r); }) {}

  HttpServer& server() { return server_; }
  std::string front;
  std::string other;

 private:
  HttpResponse serve(const HttpRequest& request) {
    auto it = pages_.find(request.path());
    if (it == pages_.end())
      return {.status = 204, .reason = "No Content", .headers = {}, .body = {}};
    std::string body = it->second;
    replace_all(body, "{FRONT}", front);
    replace_all(body, "{OTHER}", other);
    return {.status = 200,
            .reason = "OK",
            .headers = {{"Content-Type", "text/html; charset=utf-8"}},
            .body = std::move(body)};
  }

  std::map<std::string, std::string> pages_;
  HttpServer server_;
};

// Launches VELLICO_TEST_LAUNCHER (defined by the test's CMake target) with data and cache
// folders of its own, removed after the test.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellico-page-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // `table`: run with the compiled command table instead of the test module and authority.
  // `env` is added to the environment, `options` to the launcher's options.
  std::unique_ptr<ChildProcess> launch(const std::string& origin, bool table = false,
                                       std::map<std::string, std::string> env = {},
                                       const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{VELLICO_TEST_LAUNCHER, origin};
    if (table) argv.emplace_back("table");
    argv.insert(argv.end(), options.begin(), options.end());
    env.emplace("XDG_DATA_HOME", (home_ / "data").string());
    env.emplace("XDG_CACHE_HOME", (home_ / "cache").string());
    return std::make_unique<ChildProcess>(std::move(argv), std::move(env));
  }

  // The JSON the page POSTed to `path` of `server` (the `nth` such request, from 0).
  static nlohmann::json wait_report(HttpServer& server, ChildProcess& shell,
                                    std::string_view path = "/report", std::size_t nth = 0) {
    using namespace std::chrono_literals;
    auto request = server.wait_for_path(path, 60s, nth);
    if (!request) {
      ADD_FAILURE() << "no report at " << path << "; stderr:\n" << shell.stderr_text();
      return nlohmann::json();
    }
    return nlohmann::json::parse(request->body);
  }

  static bool alive(ChildProcess& shell) {
    using namespace std::chrono_literals;
    return !shell.wait(0ms).has_value();
  }

  std::filesystem::path home_;
};

}  // namespace vellico::testing
