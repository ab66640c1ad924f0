// The WebView2 web view without the runtime (none runs under wine): the factory's errors when
// the runtime cannot be used, the queued calls of a web view whose runtime fails, and the COM
// objects behind the handlers.
#include "platform/win32/webview_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/com_object.h"
#include "platform/win32/webview2_abi.h"
#include "tests/windows/test_files.h"

namespace vellico::platform::win32 {
namespace {

class WebView2FactoryTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's folder. The
  // folder is only named here, not created, so a test can tell whether the factory made it.
  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() /
            ("vellico-webview-test-" + std::to_string(GetCurrentProcessId()));
  }
  // The error_code overload reports a failed removal without throwing out of the teardown. A
  // folder that was never created is not an error.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // Builds a factory for a persistent host around the given loader file. The cache lies inside
  // data_, so the one removal in TearDown covers both.
  WebViewFactory factory(const wchar_t* loader) {
    return make_webview2_factory({.website_data = {.data = data_, .cache = data_ / "cache"},
                                  .post_to_ui = {},
                                  .loader = beside_test(loader)});
  }

  std::filesystem::path data_;
  WebViewOptions options_{.label = "main"};
  WebViewHooks hooks_;
};

TEST_F(WebView2FactoryTest, WithoutTheLoaderFailsWithAClearErrorEveryTime) {
  auto make = factory(L"no-such-loader.dll");
  // The second round uses the same factory, so a failed first attempt must not change the outcome
  // or the message of the next.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto made = make(nullptr, options_, hooks_);
    ASSERT_FALSE(made.has_value());
    EXPECT_NE(made.error().find("WebView2 runtime cannot be used"), std::string::npos)
        << made.error();
    EXPECT_NE(made.error().find("no-such-loader.dll"), std::string::npos) << made.error();
  }
}

// The loader file differs from the previous test's, and the error must name the export that was
// looked up.
TEST_F(WebView2FactoryTest, ALoaderWithoutTheEntryPointIsRefused) {
  auto made = factory(L"fake_loader_without_entry.dll")(nullptr, options_, hooks_);
  ASSERT_FALSE(made.has_value());
  EXPECT_NE(made.error().find("CreateCoreWebView2EnvironmentWithOptions"), std::string::npos)
      << made.error();
}

TEST_F(WebView2FactoryTest, WithoutAnInstalledRuntimeSaysSo) {
  auto make = factory(L"fake_loader_no_runtime.dll");
  // The whole message is compared here, not a part of it, so a change of wording breaks this test.
  auto made = make(nullptr, options_, hooks_);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "the WebView2 runtime is not installed");
  // The user data folder was made for the runtime, under the host's data folder.
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "webview"));
  // The answer stands: the loader is not asked again.
  made = make(nullptr, options_, hooks_);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "the WebView2 runtime is not installed");
}

TEST_F(WebView2FactoryTest, IncognitoIsRefusedOnAPersistentHost) {
  // Must be set before the call, as the options are passed to the factory with each web view.
  options_.incognito = true;
  auto made = factory(L"fake_loader_no_runtime.dll")(nullptr, options_, hooks_);
  ASSERT_FALSE(made.has_value());
  EXPECT_NE(made.error().find("incognito"), std::string::npos) << made.error();
  // The same loader leaves a webview folder behind in the test above, so its absence shows that
  // the refusal comes before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(data_ / "webview"));
}

TEST_F(WebView2FactoryTest, CallsQueuedForAWebViewWhoseRuntimeFailsEndWithoutAValue) {
  // Declared outside the inner block because the callback holds a reference to it and may still
  // run while the web view is being destroyed.
  std::vector<std::optional<std::string>> results;
  {
    auto made = factory(L"fake_loader_failing_runtime.dll")(nullptr, options_, hooks_);
    ASSERT_TRUE(made.has_value()) << made.error();
    // The first star unwraps the result, the second the pointer it holds; the ASSERT above makes
    // the first one valid.
    auto& view = **made;
    EXPECT_EQ(view.label(), "main");
    view.set_bounds({.position = {.x = 0, .y = 30}, .size = {.width = 800, .height = 570}});
    // The bounds read back at once as they were set, although no runtime ever came up; the URL is
    // still empty at this point.
    EXPECT_EQ(view.bounds(),
              (PhysicalRect{.position = {.x = 0, .y = 30}, .size = {.width = 800, .height = 570}}));
    EXPECT_EQ(view.url(), "");
    view.navigate("https://app.example/");
    view.evaluate_script("1");
    view.evaluate_script_for_string(
        "'a'", [&](std::optional<std::string> value) { results.push_back(std::move(value)); });
  }
  // One entry means the callback ran exactly once by the end of the block: it was neither dropped
  // nor called twice. The ASSERT also guards the index below.
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0], std::nullopt);
}

// With no website data paths the factory picks a folder under the temp directory. The folder
// outlives the failed call and is gone once the factory itself is destroyed at the end of the
// block.
TEST_F(WebView2FactoryTest, AnEphemeralHostKeepsItsDataInAFolderItRemoves) {
  std::filesystem::path folder;
  {
    auto make = make_webview2_factory({.website_data = {},
                                       .post_to_ui = {},
                                       .loader = beside_test(L"fake_loader_no_runtime.dll")});
    ASSERT_FALSE(make(nullptr, options_, hooks_).has_value());
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      // The rest of the folder name is not known, so it is found by prefix. For process 42 that is
      // "vellico-webview-42-"; the closing dash keeps out process 421, and the fixture's own
      // "vellico-webview-test-" name does not match either.
      if (entry.path().filename().wstring().starts_with(
              L"vellico-webview-" + std::to_wstring(GetCurrentProcessId()) + L"-")) {
        folder = entry.path();
      }
    }
    // Without this check a folder that was never found would leave the path empty, and the final
    // "does not exist" check would pass for nothing.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

using ScriptDone = wv2::ICoreWebView2ExecuteScriptCompletedHandler;

TEST(ComCallback, AnswersItsOwnInterfacesAndDiesWithItsLastReference) {
  // A probe for the callback's lifetime: the lambda captures a copy, so the count is 2 while the
  // callback object lives and 1 after it is destroyed.
  auto alive = std::make_shared<int>(0);
  std::vector<std::wstring> seen;
  auto handler = Callback<ScriptDone>::make([&seen, alive](HRESULT result, LPCWSTR json) {
    seen.emplace_back(json);
    return SUCCEEDED(result) ? S_OK : E_FAIL;
  });
  EXPECT_EQ(alive.use_count(), 2);
  // A plain pointer that adds no reference; it is valid only while handler or copy holds one.
  ScriptDone* raw = handler.get();

  void* unknown = nullptr;
  ASSERT_EQ(raw->lpVtbl->unknown.QueryInterface(raw, IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, raw);
  void* same = nullptr;
  ASSERT_EQ(raw->lpVtbl->unknown.QueryInterface(raw, ScriptDone::kIid, &same), S_OK);
  // Starts out non-null on purpose, so the null check below proves that the failed query cleared
  // it.
  void* other = &same;
  EXPECT_EQ(raw->lpVtbl->unknown.QueryInterface(raw, wv2::ICoreWebView2::kIid, &other),
            E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(raw->lpVtbl->unknown.QueryInterface(raw, IID_IUnknown, nullptr), E_POINTER);
  // Three references now: ours and the two the queries handed out.
  EXPECT_EQ(raw->lpVtbl->unknown.Release(raw), 2U);
  // Gives back the second queried reference, which leaves handler as the only owner for the steps
  // below.
  EXPECT_EQ(raw->lpVtbl->unknown.Release(raw), 1U);

  // Calls through the function table, as a COM caller would. The lambda's own result must come
  // back: S_OK for success, and E_FAIL for E_ABORT, which shows the incoming code reached it.
  EXPECT_EQ(raw->lpVtbl->Invoke(raw, S_OK, L"\"x\""), S_OK);
  EXPECT_EQ(raw->lpVtbl->Invoke(raw, E_ABORT, L"null"), E_FAIL);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"\"x\"", L"null"}));

  // The copy takes a reference of its own, so resetting handler leaves the callback alive with the
  // count still at 2. Resetting the copy drops the last one, which destroys the lambda and its
  // capture.
  ComPtr<ScriptDone> copy = handler;
  handler.reset();
  EXPECT_EQ(alive.use_count(), 2);
  copy.reset();
  EXPECT_EQ(alive.use_count(), 1);
}

}  // namespace
}  // namespace vellico::platform::win32
