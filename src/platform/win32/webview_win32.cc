#include "platform/win32/webview_win32.h"

#include <fmt/format.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/request_body.h"
#include "platform/win32/com_object.h"
#include "platform/win32/webview2_abi.h"
#include "platform/win32/webview_rules.h"
#include "platform/win32/webview_scripts.h"
#include "platform/win32/wide.h"

namespace vellico::platform::win32 {
namespace {

using namespace wv2;  // NOLINT(google-build-using-namespace): the interface names are long

constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";

std::string hresult_text(HRESULT result) {
  return fmt::format("{} (0x{:08X})", system_message(static_cast<unsigned long>(result)),
                     static_cast<std::uint32_t>(result));
}

void run_on_ui(const std::function<void(UiTask)>& post, UiTask task) {
  if (post) {
    post(std::move(task));
  } else {
    task();
  }
}

// The runtime environment every web view of one host shares, made once, on first use. Lives as
// long as the factory and the last web view.
class Environment : public std::enable_shared_from_this<Environment> {
 public:
  using Ready = std::move_only_function<void(const ComPtr<ICoreWebView2Environment>& environment,
                                             const std::string& error)>;

  explicit Environment(WebView2FactoryOptions options) : options_(std::move(options)) {}

  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  ~Environment() {
    environment_.reset();
    if (loader_ != nullptr) FreeLibrary(loader_);
    // The browser processes may still hold files in it for a moment; what stays is left to the
    // system's clean-up of the temporary folder.
    if (!temporary_folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(temporary_folder_, ignored);
    }
  }

  [[nodiscard]] bool persistent() const { return !options_.website_data.data.empty(); }
  [[nodiscard]] const std::function<void(UiTask)>& post() const { return options_.post_to_ui; }

  // Loads the runtime's loader and starts making the environment, the first time. Fails when
  // the runtime cannot be used at all; a failure that shows only later reaches when_ready().
  std::expected<void, std::string> start() {
    if (!start_error_.empty()) return std::unexpected(start_error_);
    if (started_) return {};
    auto create = load_loader();
    if (!create) return std::unexpected(start_error_ = create.error());
    auto folder = user_data_folder();
    if (!folder) return std::unexpected(start_error_ = folder.error());

    auto handler = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
        [weak = weak_from_this()](HRESULT result,
                                  ICoreWebView2Environment* environment) -> HRESULT {
          const auto self = weak.lock();
          if (!self) return S_OK;
          if (FAILED(result) || environment == nullptr) {
            self->finish_creation({},
                                  fmt::format("the WebView2 environment could not be created: {}",
                                              hresult_text(FAILED(result) ? result : E_POINTER)));
          } else {
            self->finish_creation(ComPtr<ICoreWebView2Environment>::ref(environment), {});
          }
          return S_OK;
        });
    const HRESULT result = (*create)(nullptr, folder->c_str(), nullptr, handler.get());
    if (FAILED(result)) {
      start_error_ = result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                         ? std::string("the WebView2 runtime is not installed")
                         : fmt::format("the WebView2 environment could not be created: {}",
                                       hresult_text(result));
      return std::unexpected(start_error_);
    }
    started_ = true;
    return {};
  }

  // Runs `ready` with the environment once it exists (at once when it does), or with an error
  // text when it cannot be made. UI thread.
  void when_ready(Ready ready) {
    if (finished_) {
      ready(environment_, creation_error_);
    } else {
      waiting_.push_back(std::move(ready));
    }
  }

 private:
  std::expected<CreateEnvironmentWithOptionsFn, std::string> load_loader() {
    if (loader_ == nullptr) {
      if (options_.loader.empty()) {
        loader_ =
            LoadLibraryExW(kLoaderName, nullptr,
                           LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
      } else {
        std::error_code error;
        const auto path = std::filesystem::absolute(options_.loader, error);
        if (!error) {
          loader_ = LoadLibraryExW(path.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        }
      }
      if (loader_ == nullptr) {
        return std::unexpected(fmt::format(
            "the WebView2 runtime cannot be used: its loader {} could not be loaded: {}",
            options_.loader.empty() ? "WebView2Loader.dll" : narrow(options_.loader.native()),
            system_message(GetLastError())));
      }
    }
    const FARPROC entry = GetProcAddress(loader_, kCreateEnvironmentWithOptions);
    if (entry == nullptr) {
      return std::unexpected(
          fmt::format("the WebView2 runtime cannot be used: its loader has no {}: {}",
                      kCreateEnvironmentWithOptions, system_message(GetLastError())));
    }
    return reinterpret_cast<CreateEnvironmentWithOptionsFn>(reinterpret_cast<void*>(entry));
  }

  std::expected<std::filesystem::path, std::string> user_data_folder() {
    std::filesystem::path folder;
    std::error_code error;
    if (persistent()) {
      folder = options_.website_data.data / "webview";
    } else {
      folder = std::filesystem::temp_directory_path(error) /
               fmt::format("vellico-webview-{}-{}", GetCurrentProcessId(), GetTickCount64());
      temporary_folder_ = folder;
    }
    if (!error) std::filesystem::create_directories(folder, error);
    if (error) {
      return std::unexpected(fmt::format("cannot create the web view's data folder {}: {}",
                                         narrow(folder.native()), error.message()));
    }
    return folder;
  }

  void finish_creation(ComPtr<ICoreWebView2Environment> environment, std::string error) {
    environment_ = std::move(environment);
    creation_error_ = std::move(error);
    finished_ = true;
    for (auto& ready : std::exchange(waiting_, {})) ready(environment_, creation_error_);
  }

  WebView2FactoryOptions options_;
  HMODULE loader_ = nullptr;
  bool started_ = false;
  std::string start_error_;
  std::filesystem::path temporary_folder_;
  bool finished_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  std::string creation_error_;
  std::vector<Ready> waiting_;
};

// The runtime's side of one scheme request, kept until it is answered. Everything in it is used
// and let go on the UI thread: the runtime's objects belong to that thread's apartment.
struct PendingAnswer {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;

  void answer(const SchemeResponse& response) {
    const auto [data, size] = std::visit(
        [](const auto& bytes) {
          return std::pair{reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()};
        },
        response.body);
    if (size > UINT32_MAX || !respond(response.status, data, static_cast<UINT>(size),
                                      response_header_block(response.headers))) {
      respond(500, nullptr, 0, {});
    }
    complete();
  }

  // A request dropped unanswered (the bridge refused to answer it). Completing the deferral
  // without a response would let the runtime send the request on to the network, where
  // <scheme>.localhost is this machine: an empty answer without CORS headers reveals nothing to
  // the page and keeps the request here.
  void drop() {
    respond(500, nullptr, 0, {});
    complete();
  }

 private:
  bool respond(int status, const BYTE* data, UINT size, const std::string& headers) {
    if (!environment || !args) return false;
    const auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(data, size));
    if (!stream) return false;
    ComPtr<ICoreWebView2WebResourceResponse> made;
    if (FAILED(environment->lpVtbl->CreateWebResourceResponse(
            environment.get(), stream.get(), status, widen(reason_phrase(status)).c_str(),
            widen(headers).c_str(), made.put()))) {
      return false;
    }
    return SUCCEEDED(args->lpVtbl->put_Response(args.get(), made.get()));
  }

  void complete() {
    if (deferral) deferral->lpVtbl->Complete(deferral.get());
    deferral.reset();
    args.reset();
    environment.reset();
  }
};

class Win32SchemeRequest final : public SchemeRequest {
 public:
  Win32SchemeRequest(std::string method, std::string path, HeaderList headers, std::string label,
                     ComPtr<ICoreWebView2WebResourceRequest> request,
                     std::shared_ptr<PendingAnswer> pending, std::function<void(UiTask)> post)
      : method_(std::move(method)),
        path_(std::move(path)),
        headers_(std::move(headers)),
        label_(std::move(label)),
        request_(std::move(request)),
        pending_(std::move(pending)),
        post_(std::move(post)) {}

  ~Win32SchemeRequest() override {
    // The last owner may be a worker thread; the runtime's objects are let go on the UI thread.
    run_on_ui(post_, [pending = std::move(pending_), request = std::move(request_),
                      answered = answered_]() mutable {
      if (!answered) pending->drop();
      request.reset();
      pending.reset();
    });
  }

  std::string_view method() const override { return method_; }
  std::string_view path() const override { return path_; }
  const HeaderList& headers() const override { return headers_; }
  const std::optional<std::string>& webview_label() const override { return label_; }

  std::expected<std::vector<std::uint8_t>, std::string> read_body() override {
    ComPtr<IStream> stream;
    if (FAILED(request_->lpVtbl->get_Content(request_.get(), stream.put())) || !stream) {
      return std::vector<std::uint8_t>{};
    }
    // A stream may give fewer bytes than asked before its end: reads go on until the chunk is
    // full or a read gives nothing.
    return read_request_body(
        [content = stream.get()](std::uint8_t* into,
                                 std::size_t size) -> std::expected<std::size_t, std::string> {
          std::size_t filled = 0;
          while (filled < size) {
            const auto ask = static_cast<ULONG>(std::min<std::size_t>(size - filled, 1U << 30));
            ULONG got = 0;
            const HRESULT result = content->Read(into + filled, ask, &got);
            if (FAILED(result)) {
              return std::unexpected(
                  fmt::format("cannot read the request body: {}", hresult_text(result)));
            }
            if (got == 0) break;
            filled += got;
          }
          return filled;
        });
  }

  void finish(SchemeResponse response) override {
    if (answered_) return;
    answered_ = true;
    run_on_ui(post_,
              [pending = pending_, response = std::move(response)] { pending->answer(response); });
  }

 private:
  std::string method_;
  std::string path_;
  HeaderList headers_;
  std::optional<std::string> label_;
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  std::shared_ptr<PendingAnswer> pending_;
  std::function<void(UiTask)> post_;
  // finish() is called at most once, by whoever holds the request.
  bool answered_ = false;
};

HeaderList request_headers(ICoreWebView2WebResourceRequest* request) {
  HeaderList headers;
  ComPtr<ICoreWebView2HttpRequestHeaders> collection;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(request->lpVtbl->get_Headers(request, collection.put())) || !collection ||
      FAILED(collection->lpVtbl->GetIterator(collection.get(), iterator.put())) || !iterator) {
    return headers;
  }
  BOOL has_current = FALSE;
  while (SUCCEEDED(iterator->lpVtbl->get_HasCurrentHeader(iterator.get(), &has_current)) &&
         has_current) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->lpVtbl->GetCurrentHeader(iterator.get(), &name, &value))) {
      std::string name_text = take_co_string(name);
      headers.emplace_back(std::move(name_text), take_co_string(value));
    }
    BOOL has_next = FALSE;
    if (FAILED(iterator->lpVtbl->MoveNext(iterator.get(), &has_next)) || !has_next) break;
  }
  return headers;
}

// An operation asked for before the web view exists. Runs with the web view once it does, or
// with nullptr when it never will.
using PendingOp = std::move_only_function<void(ICoreWebView2* webview)>;

using RemoveHandler = HRESULT (STDMETHODCALLTYPE* ICoreWebView2Vtbl::*)(ICoreWebView2*, EventToken);

// Everything of one web view. The runtime's callbacks hold it weakly: whatever arrives after
// the window has let it go finds nothing to do.
class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(std::shared_ptr<Environment> environment, const WebViewOptions& options,
       const WebViewHooks& hooks)
      : environment_(std::move(environment)), options_(options), hooks_(hooks) {}

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const std::string& label() const { return options_.label; }

  void create(HWND parent) {
    environment_->when_ready([weak = weak_from_this(), parent](
                                 const ComPtr<ICoreWebView2Environment>& environment,
                                 const std::string& error) {
      const auto self = weak.lock();
      if (!self) return;
      if (!environment) {
        self->fail(error);
        return;
      }
      self->runtime_environment_ = environment;
      auto done = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
          [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            if (const auto core = weak.lock()) core->on_controller(result, controller);
            return S_OK;
          });
      const HRESULT result =
          environment->lpVtbl->CreateCoreWebView2Controller(environment.get(), parent, done.get());
      if (FAILED(result)) self->fail("the web view could not be created: " + hresult_text(result));
    });
  }

  // Runs `op` now when the web view is ready, later when it is being made.
  void run(PendingOp op) {
    if (ready_) {
      op(webview_.get());
    } else if (failed_ || closed_) {
      op(nullptr);
    } else {
      pending_.push_back(std::move(op));
    }
  }

  void evaluate(std::string_view script, WebView::StringResult done) {
    run([weak = weak_from_this(), script = widen(script),
         done = std::move(done)](ICoreWebView2* webview) mutable {
      const auto self = weak.lock();
      if (webview == nullptr || !self) {
        if (done) self ? self->deliver_later(std::move(done)) : done(std::nullopt);
        return;
      }
      const std::uint64_t id = self->next_result_id_++;
      const bool wants_value = static_cast<bool>(done);
      if (wants_value) self->string_results_.emplace(id, std::move(done));
      auto handler = Callback<ICoreWebView2ExecuteScriptCompletedHandler>::make(
          [weak, id, wants_value](HRESULT result, LPCWSTR json) -> HRESULT {
            const auto core = weak.lock();
            if (!wants_value || !core) return S_OK;
            auto found = core->string_results_.find(id);
            if (found == core->string_results_.end()) return S_OK;
            auto finish = std::move(found->second);
            core->string_results_.erase(found);
            std::optional<std::string> value;
            if (SUCCEEDED(result) && json != nullptr) value = decode_json_string(narrow(json));
            finish(std::move(value));
            return S_OK;
          });
      const HRESULT result = webview->lpVtbl->ExecuteScript(webview, script.c_str(), handler.get());
      if (FAILED(result) && wants_value) {
        auto found = self->string_results_.find(id);
        if (found != self->string_results_.end()) {
          auto finish = std::move(found->second);
          self->string_results_.erase(found);
          self->deliver_later(std::move(finish));
        }
      }
    });
  }

  void set_bounds(const PhysicalRect& bounds) {
    bounds_ = bounds;
    if (controller_) apply_bounds();
  }

  void set_visible(bool visible) {
    visible_ = visible;
    if (controller_) controller_->lpVtbl->put_IsVisible(controller_.get(), visible ? TRUE : FALSE);
  }

  void notify_parent_moved() {
    if (controller_) controller_->lpVtbl->NotifyParentWindowPositionChanged(controller_.get());
  }

  [[nodiscard]] std::string url() const {
    if (!ready_) return {};
    LPWSTR source = nullptr;
    if (FAILED(webview_->lpVtbl->get_Source(webview_.get(), &source))) return {};
    return take_co_string(source);
  }

  [[nodiscard]] PhysicalRect bounds() const { return bounds_; }

  // The window lets its web view go: handlers off, the controller closed, every outstanding
  // string result answered with nothing.
  void close() {
    if (closed_) return;
    closed_ = true;
    ready_ = false;
    if (webview_) {
      for (const auto& [remove, token] : tokens_)
        (webview_->lpVtbl->*remove)(webview_.get(), token);
    }
    tokens_.clear();
    if (controller_) controller_->lpVtbl->Close(controller_.get());
    webview_.reset();
    controller_.reset();
    runtime_environment_.reset();
    for (auto& op : std::exchange(pending_, {})) op(nullptr);
    for (auto& [id, done] : std::exchange(string_results_, {})) deliver_later(std::move(done));
  }

 private:
  void deliver_later(WebView::StringResult done) {
    run_on_ui(environment_->post(), [done = std::move(done)]() mutable { done(std::nullopt); });
  }

  void fail(const std::string& error) {
    if (failed_ || closed_) return;
    failed_ = true;
    std::fputs(
        fmt::format("vellico: the web view `{}` is not available: {}\n", label(), error).c_str(),
        stderr);
    close();
  }

  void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (closed_) {
      if (SUCCEEDED(result) && controller != nullptr) controller->lpVtbl->Close(controller);
      return;
    }
    if (FAILED(result) || controller == nullptr) {
      fail("the web view could not be created: " +
           hresult_text(FAILED(result) ? result : E_POINTER));
      return;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::ref(controller);
    if (auto set_up = set_up_webview(); !set_up) fail(set_up.error());
  }

  std::expected<void, std::string> set_up_webview() {
    const auto check = [](HRESULT result,
                          std::string_view what) -> std::expected<void, std::string> {
      if (SUCCEEDED(result)) return {};
      return std::unexpected(fmt::format("{} failed: {}", what, hresult_text(result)));
    };
    if (auto got = check(controller_->lpVtbl->get_CoreWebView2(controller_.get(), webview_.put()),
                         "getting the web view");
        !got) {
      return got;
    }
    if (!webview_) return std::unexpected(std::string("the controller has no web view"));
    apply_bounds();
    controller_->lpVtbl->put_IsVisible(controller_.get(), visible_ ? TRUE : FALSE);

    if (auto set = apply_settings(); !set) return set;
    if (auto added = add_handlers(); !added) return added;
    for (const auto& [scheme, handler] : hooks_.schemes) {
      if (auto filtered = check(webview_->lpVtbl->AddWebResourceRequestedFilter(
                                    webview_.get(), widen(host_scheme_filter(scheme)).c_str(),
                                    kWebResourceContextAll),
                                "registering the scheme " + scheme);
          !filtered) {
        return filtered;
      }
    }

    // The message channel's shim first, then the page scripts in their order. The runtime runs
    // them in every frame's documents, iframes too, so each is kept to the top frame by a guard
    // of its own. Each addition completes later; loads wait until all have, so the first
    // document gets every script.
    std::vector<std::string> scripts{top_frame_only(webview_ipc_shim_script())};
    for (const auto& script : options_.user_scripts)
      scripts.push_back(top_frame_only(script.source));
    scripts_waiting_ = scripts.size();
    for (const auto& script : scripts) {
      auto done = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
          [weak = weak_from_this()](HRESULT result, LPCWSTR) -> HRESULT {
            if (const auto core = weak.lock()) core->on_script_added(result);
            return S_OK;
          });
      if (auto added = check(webview_->lpVtbl->AddScriptToExecuteOnDocumentCreated(
                                 webview_.get(), widen(script).c_str(), done.get()),
                             "adding a page script");
          !added) {
        return added;
      }
    }
    return {};
  }

  std::expected<void, std::string> apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview_->lpVtbl->get_Settings(webview_.get(), settings.put())) || !settings) {
      return std::unexpected(std::string("the web view has no settings"));
    }
    const auto* slots = settings->lpVtbl;
    ICoreWebView2Settings* s = settings.get();
    const HRESULT results[] = {
        slots->put_IsWebMessageEnabled(s, TRUE),
        slots->put_IsStatusBarEnabled(s, FALSE),
        slots->put_AreDevToolsEnabled(s, options_.devtools ? TRUE : FALSE),
        // The page keeps the engine's own context menu (copy, paste), as on the other systems.
        slots->put_AreDefaultContextMenusEnabled(s, TRUE),
        slots->put_AreHostObjectsAllowed(s, FALSE),
    };
    for (const HRESULT result : results) {
      if (FAILED(result)) {
        return std::unexpected("changing a web view setting failed: " + hresult_text(result));
      }
    }
    if (options_.user_agent) {
      const auto settings2 = settings.query<ICoreWebView2Settings2>();
      if (!settings2) {
        return std::unexpected(std::string("this WebView2 runtime cannot set the user agent"));
      }
      const HRESULT result =
          settings2->lpVtbl->put_UserAgent(settings2.get(), widen(*options_.user_agent).c_str());
      if (FAILED(result))
        return std::unexpected("setting the user agent failed: " + hresult_text(result));
    }
    return {};
  }

  // Adds `handler` through `add` and remembers how to take it off again.
  template <class Handler>
  std::expected<void, std::string> add_handler(
      HRESULT (STDMETHODCALLTYPE* ICoreWebView2Vtbl::*add)(ICoreWebView2*, Handler*, EventToken*),
      RemoveHandler remove, typename Callback<Handler>::Fn fn, std::string_view what) {
    const auto handler = Callback<Handler>::make(std::move(fn));
    EventToken token;
    const HRESULT result = (webview_->lpVtbl->*add)(webview_.get(), handler.get(), &token);
    if (FAILED(result)) {
      return std::unexpected(fmt::format("listening to {} failed: {}", what, hresult_text(result)));
    }
    tokens_.emplace_back(remove, token);
    return {};
  }

  std::expected<void, std::string> add_handlers() {
    const auto weak = weak_from_this();
    // Main-frame navigations only (frames have their own event): one to a scheme the web view
    // cannot load would end in an error page; it is cancelled and handed to the system.
    auto navigation = add_handler<ICoreWebView2NavigationStartingEventHandler>(
        &ICoreWebView2Vtbl::add_NavigationStarting, &ICoreWebView2Vtbl::remove_NavigationStarting,
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          const auto core = weak.lock();
          LPWSTR uri = nullptr;
          if (!core || FAILED(args->lpVtbl->get_Uri(args, &uri))) return S_OK;
          std::string url = take_co_string(uri);
          if (!web_view_loads(url)) {
            args->lpVtbl->put_Cancel(args, TRUE);
            if (core->hooks_.on_external_url) core->hooks_.on_external_url(std::move(url));
          }
          return S_OK;
        },
        "navigations");
    if (!navigation) return navigation;

    // The page never opens a second window or web view: window.open() and target=_blank links
    // are refused (handled without a new window). A link to a scheme the web view cannot load
    // goes to the system, as it would in the same window.
    auto new_window = add_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        &ICoreWebView2Vtbl::add_NewWindowRequested, &ICoreWebView2Vtbl::remove_NewWindowRequested,
        [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
          args->lpVtbl->put_Handled(args, TRUE);
          const auto core = weak.lock();
          LPWSTR uri = nullptr;
          if (!core || FAILED(args->lpVtbl->get_Uri(args, &uri))) return S_OK;
          std::string url = take_co_string(uri);
          if (!web_view_loads(url) && core->hooks_.on_external_url) {
            core->hooks_.on_external_url(std::move(url));
          }
          return S_OK;
        },
        "new window requests");
    if (!new_window) return new_window;

    // Geolocation, notifications, camera, microphone, clipboard: nothing in the shell grants them.
    auto permission = add_handler<ICoreWebView2PermissionRequestedEventHandler>(
        &ICoreWebView2Vtbl::add_PermissionRequested, &ICoreWebView2Vtbl::remove_PermissionRequested,
        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
          return args->lpVtbl->put_State(args, kPermissionStateDeny);
        },
        "permission requests");
    if (!permission) return permission;

    // ContentLoading is raised for every new document of the main frame, before its content
    // (and the page scripts) load, and not for navigations within one document (a fragment,
    // the history state): the document commit the window reports.
    auto content = add_handler<ICoreWebView2ContentLoadingEventHandler>(
        &ICoreWebView2Vtbl::add_ContentLoading, &ICoreWebView2Vtbl::remove_ContentLoading,
        [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
          const auto core = weak.lock();
          if (core && core->hooks_.on_document_committed) {
            core->hooks_.on_document_committed(core->label());
          }
          return S_OK;
        },
        "document loads");
    if (!content) return content;

    // The web view's own message event carries what the top-level document posts with
    // window.chrome.webview.postMessage; iframes post to their frame's event, which nothing here
    // listens to, and get no `window.ipc` (the shim is kept to the top frame). Source is the URL
    // of the document that posted, as the runtime knows it, never a value from the message, so
    // a page cannot name another document as its sender: the guarantees the relay in a hidden
    // script world gives on the other systems.
    auto message = add_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        &ICoreWebView2Vtbl::add_WebMessageReceived, &ICoreWebView2Vtbl::remove_WebMessageReceived,
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
          const auto core = weak.lock();
          if (!core || !core->hooks_.on_message) return S_OK;
          LPWSTR source = nullptr;
          LPWSTR text = nullptr;
          if (FAILED(args->lpVtbl->get_Source(args, &source))) return S_OK;
          std::string url = take_co_string(source);
          // Anything but a string (the shim only sends strings) is not a bridge message.
          if (FAILED(args->lpVtbl->TryGetWebMessageAsString(args, &text))) return S_OK;
          core->hooks_.on_message(PageMessage{.webview_label = core->label(),
                                              .document_url = std::move(url),
                                              .text = take_co_string(text)});
          return S_OK;
        },
        "page messages");
    if (!message) return message;

    return add_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        &ICoreWebView2Vtbl::add_WebResourceRequested,
        &ICoreWebView2Vtbl::remove_WebResourceRequested,
        [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
          if (const auto core = weak.lock()) core->on_resource_requested(args);
          return S_OK;
        },
        "scheme requests");
  }

  void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->lpVtbl->get_Request(args, request.put())) || !request ||
        FAILED(request->lpVtbl->get_Uri(request.get(), &uri))) {
      return;
    }
    auto target = host_scheme_target(take_co_string(uri));
    if (!target) return;
    const auto scheme = std::ranges::find_if(hooks_.schemes, [&](const auto& entry) {
      return lower_equal(entry.first, target->scheme);
    });
    if (scheme == hooks_.schemes.end()) return;

    LPWSTR method = nullptr;
    std::string method_text = SUCCEEDED(request->lpVtbl->get_Method(request.get(), &method))
                                  ? take_co_string(method)
                                  : std::string("GET");
    auto pending = std::make_shared<PendingAnswer>();
    pending->environment = runtime_environment_;
    pending->args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::ref(args);
    if (FAILED(args->lpVtbl->GetDeferral(args, pending->deferral.put())) || !pending->deferral) {
      // Without a deferral the answer must be given now, and nothing can give it now.
      pending->drop();
      return;
    }
    HeaderList headers = request_headers(request.get());
    scheme->second(std::make_unique<Win32SchemeRequest>(
        std::move(method_text), std::move(target->path), std::move(headers), label(),
        std::move(request), std::move(pending), environment_->post()));
  }

  static bool lower_equal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
      const auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      };
      return fold(x) == fold(y);
    });
  }

  void on_script_added(HRESULT result) {
    if (closed_ || failed_) return;
    if (FAILED(result)) {
      fail("adding a page script failed: " + hresult_text(result));
      return;
    }
    if (scripts_waiting_ > 0 && --scripts_waiting_ == 0) {
      ready_ = true;
      // An operation may queue another; each runs in the order asked.
      while (!pending_.empty() && ready_) {
        auto op = std::move(pending_.front());
        pending_.pop_front();
        op(webview_.get());
      }
    }
  }

  void apply_bounds() {
    const RECT rect{.left = bounds_.position.x,
                    .top = bounds_.position.y,
                    .right = bounds_.position.x + static_cast<LONG>(bounds_.size.width),
                    .bottom = bounds_.position.y + static_cast<LONG>(bounds_.size.height)};
    controller_->lpVtbl->put_Bounds(controller_.get(), rect);
  }

  std::shared_ptr<Environment> environment_;
  WebViewOptions options_;
  WebViewHooks hooks_;
  ComPtr<ICoreWebView2Environment> runtime_environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::vector<std::pair<RemoveHandler, EventToken>> tokens_;
  std::deque<PendingOp> pending_;
  std::map<std::uint64_t, WebView::StringResult> string_results_;
  std::uint64_t next_result_id_ = 0;
  std::size_t scripts_waiting_ = 0;
  PhysicalRect bounds_;
  bool visible_ = true;
  bool ready_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

class WebView2View final : public EmbeddedWebView {
 public:
  explicit WebView2View(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~WebView2View() override { core_->close(); }

  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  const std::string& label() const override { return core_->label(); }

  void navigate(std::string_view url) override {
    core_->run([url = widen(url)](ICoreWebView2* webview) {
      if (webview != nullptr) webview->lpVtbl->Navigate(webview, url.c_str());
    });
  }

  void evaluate_script(std::string_view script) override { core_->evaluate(script, nullptr); }

  void evaluate_script_for_string(std::string_view script, StringResult done) override {
    core_->evaluate(script, std::move(done));
  }

  std::string url() const override { return core_->url(); }
  PhysicalRect bounds() const override { return core_->bounds(); }
  void set_bounds(const PhysicalRect& bounds) override { core_->set_bounds(bounds); }
  void set_visible(bool visible) override { core_->set_visible(visible); }
  void notify_parent_moved() override { core_->notify_parent_moved(); }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

WebViewFactory make_webview2_factory(WebView2FactoryOptions factory_options) {
  auto environment = std::make_shared<Environment>(std::move(factory_options));
  return [environment](HWND parent, const WebViewOptions& options, const WebViewHooks& hooks)
             -> std::expected<std::unique_ptr<EmbeddedWebView>, std::string> {
    if (options.incognito && environment->persistent()) {
      // Private mode needs the runtime's per-controller options, which this backend does not
      // use yet: refusing keeps an incognito page from writing the persistent profile.
      return std::unexpected(fmt::format(
          "the web view `{}` asks for incognito mode, which this host's WebView2 backend does "
          "not offer",
          options.label));
    }
    if (auto started = environment->start(); !started) return std::unexpected(started.error());
    auto core = std::make_shared<Core>(environment, options, hooks);
    core->create(parent);
    return std::make_unique<WebView2View>(std::move(core));
  };
}

}  // namespace vellico::platform::win32
