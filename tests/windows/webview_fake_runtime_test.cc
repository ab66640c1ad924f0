// The WebView2 web view against a fake runtime that the loader stand-in hands over to: what the
// web view asks of the runtime, in which order, and what it makes of the runtime's events. The
// fake follows this program's own interface tables, so it checks the web view's logic, not the
// tables against the real runtime.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/com_object.h"
#include "platform/win32/webview2_abi.h"
#include "platform/win32/webview_win32.h"
#include "platform/win32/wide.h"
#include "tests/windows/test_files.h"

namespace vellico::platform::win32 {
namespace {

using namespace wv2;  // NOLINT(google-build-using-namespace)

// Copies text into a new CoTaskMemAlloc block and ends it with a NUL. A string returned through a
// COM out parameter belongs to the caller, who frees it with CoTaskMemFree, so the fake getters
// hand out a fresh copy and not a pointer into their own strings.
LPWSTR co_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

// Reads from the stream's current position to its end. At the end a stream may still report
// success with zero bytes read, so the byte count has to stop the loop as well as the result code.
std::string read_stream(IStream* stream) {
  std::string out;
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) out.append(chunk, got);
  return out;
}

// A fake COM object the test owns: counted, never freed by its last Release.
template <class Iface>
struct Fake : Iface {
  // Answers any interface id with the same object and does not look at the id. That holds as long
  // as callers ask for interfaces whose table layout the fake really provides.
  static HRESULT STDMETHODCALLTYPE query(Iface* self, REFIID, void** out) {
    *out = self;
    add_ref(self);
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* self) { return ++static_cast<Fake*>(self)->refs; }
  static ULONG STDMETHODCALLTYPE release(Iface* self) { return --static_cast<Fake*>(self)->refs; }
  // A COM table has to begin with the three IUnknown slots, so each fake puts this block first in
  // its own table.
  static constexpr UnknownSlots<Iface> kUnknown{&query, &add_ref, &release};
  // Starts at one for the test's own reference, so balanced AddRef and Release calls bring it back
  // to one.
  ULONG refs = 1;
};

// Counts the Complete calls, so a test can tell a request still waiting for its answer from one
// answered once or twice.
struct FakeDeferral : Fake<ICoreWebView2Deferral> {
  FakeDeferral() { lpVtbl = &kVtbl; }
  static HRESULT STDMETHODCALLTYPE complete(ICoreWebView2Deferral* self) {
    ++static_cast<FakeDeferral*>(self)->completed;
    return S_OK;
  }
  static constexpr ICoreWebView2DeferralVtbl kVtbl{kUnknown, &complete};
  int completed = 0;
};

// Stores what create_response was given, for the tests to compare. Its table supplies just the
// IUnknown slots, so code under test can hold it and pass it on but not read it back.
struct FakeResponse : Fake<ICoreWebView2WebResourceResponse> {
  FakeResponse() { lpVtbl = &kVtbl; }
  static constexpr ICoreWebView2WebResourceResponseVtbl kVtbl{kUnknown};
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

struct FakeHeaderIterator : Fake<ICoreWebView2HttpHeadersCollectionIterator> {
  explicit FakeHeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> list)
      : headers(std::move(list)) {
    lpVtbl = &kVtbl;
  }
  static FakeHeaderIterator* of(ICoreWebView2HttpHeadersCollectionIterator* self) {
    return static_cast<FakeHeaderIterator*>(self);
  }
  static HRESULT STDMETHODCALLTYPE current(ICoreWebView2HttpHeadersCollectionIterator* self,
                                           LPWSTR* name, LPWSTR* value) {
    // at() throws once the position is past the last header, so a caller has to ask has_current,
    // or look at what next returned, before it comes here.
    const auto& [n, v] = of(self)->headers.at(of(self)->at);
    *name = co_string(n);
    *value = co_string(v);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE has_current(ICoreWebView2HttpHeadersCollectionIterator* self,
                                               BOOL* has) {
    *has = of(self)->at < of(self)->headers.size() ? TRUE : FALSE;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE next(ICoreWebView2HttpHeadersCollectionIterator* self,
                                        BOOL* has) {
    // Moves first and then reports whether the new position holds a header: with two headers, the
    // first call gives TRUE and the second gives FALSE.
    ++of(self)->at;
    return has_current(self, has);
  }
  static constexpr ICoreWebView2HttpHeadersCollectionIteratorVtbl kVtbl{kUnknown, &current,
                                                                        &has_current, &next};
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::size_t at = 0;
};

struct FakeRequestHeaders : Fake<ICoreWebView2HttpRequestHeaders> {
  explicit FakeRequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> list)
      : iterator(std::move(list)) {
    lpVtbl = &kVtbl;
  }
  static HRESULT STDMETHODCALLTYPE get_iterator(ICoreWebView2HttpRequestHeaders* self,
                                                ICoreWebView2HttpHeadersCollectionIterator** out) {
    // The collection has a single iterator, rewound on each request for it. One pass after another
    // works; two passes at the same time would disturb each other.
    auto& it = static_cast<FakeRequestHeaders*>(self)->iterator;
    it.at = 0;
    // An interface handed out through an out parameter carries a reference that the caller
    // releases, so the count goes up here. The other getters that return an object do the same.
    FakeHeaderIterator::add_ref(&it);
    *out = &it;
    return S_OK;
  }
  // The slots are set by name on a zeroed table, so those not listed stay null. If the web view
  // starts to use another method of this interface, the fake needs a slot for it first, or the
  // call goes through a null pointer. The larger tables below are built the same way.
  static constexpr ICoreWebView2HttpRequestHeadersVtbl kVtbl = [] {
    ICoreWebView2HttpRequestHeadersVtbl v{};
    v.unknown = kUnknown;
    v.GetIterator = &get_iterator;
    return v;
  }();
  FakeHeaderIterator iterator;
};

// Holds the parts of one request as the test wrote them and answers the getters from them. The
// headers object is a member, so the request has to outlive any use of the headers or the iterator
// it hands out.
struct FakeRequest : Fake<ICoreWebView2WebResourceRequest> {
  FakeRequest(std::wstring u, std::wstring m, std::vector<std::pair<std::wstring, std::wstring>> h,
              std::string b)
      : uri(std::move(u)), method(std::move(m)), headers(std::move(h)), body(std::move(b)) {
    lpVtbl = &kVtbl;
  }
  static FakeRequest* of(ICoreWebView2WebResourceRequest* self) {
    return static_cast<FakeRequest*>(self);
  }
  static HRESULT STDMETHODCALLTYPE get_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
    *out = co_string(of(self)->uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_method(ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
    *out = co_string(of(self)->method);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_content(ICoreWebView2WebResourceRequest* self,
                                               IStream** out) {
    // SHCreateMemStream copies the bytes, so each call gives a new stream that starts at the
    // beginning and does not depend on this string afterwards.
    const auto& body = of(self)->body;
    *out = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                             static_cast<UINT>(body.size()));
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_headers(ICoreWebView2WebResourceRequest* self,
                                               ICoreWebView2HttpRequestHeaders** out) {
    FakeRequestHeaders::add_ref(&of(self)->headers);
    *out = &of(self)->headers;
    return S_OK;
  }
  static constexpr ICoreWebView2WebResourceRequestVtbl kVtbl = [] {
    ICoreWebView2WebResourceRequestVtbl v{};
    v.unknown = kUnknown;
    v.get_Uri = &get_uri;
    v.get_Method = &get_method;
    v.get_Content = &get_content;
    v.get_Headers = &get_headers;
    return v;
  }();
  std::wstring uri;
  std::wstring method;
  FakeRequestHeaders headers;
  std::string body;
};

struct FakeResourceArgs : Fake<ICoreWebView2WebResourceRequestedEventArgs> {
  // The request is borrowed from the test and must outlive these arguments. The web view reads it
  // from here, may take a deferral to answer after its handler has returned, and leaves its
  // response here for the test to inspect.
  explicit FakeResourceArgs(FakeRequest* r) : request(r) { lpVtbl = &kVtbl; }
  static FakeResourceArgs* of(ICoreWebView2WebResourceRequestedEventArgs* self) {
    return static_cast<FakeResourceArgs*>(self);
  }
  static HRESULT STDMETHODCALLTYPE get_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                               ICoreWebView2WebResourceRequest** out) {
    FakeRequest::add_ref(of(self)->request);
    *out = of(self)->request;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                ICoreWebView2WebResourceResponse* response) {
    // The cast holds because the responses come from FakeEnvironment::create_response, which makes
    // FakeResponse objects. No reference is taken; the environment's list keeps the object alive.
    of(self)->response = static_cast<FakeResponse*>(response);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_deferral(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                ICoreWebView2Deferral** out) {
    // Counted apart from the completions, so a test can check that a request the web view leaves
    // alone takes no deferral at all.
    ++of(self)->deferrals;
    FakeDeferral::add_ref(&of(self)->deferral);
    *out = &of(self)->deferral;
    return S_OK;
  }
  static constexpr ICoreWebView2WebResourceRequestedEventArgsVtbl kVtbl = [] {
    ICoreWebView2WebResourceRequestedEventArgsVtbl v{};
    v.unknown = kUnknown;
    v.get_Request = &get_request;
    v.put_Response = &put_response;
    v.GetDeferral = &get_deferral;
    return v;
  }();
  FakeRequest* request;
  FakeResponse* response = nullptr;
  FakeDeferral deferral;
  int deferrals = 0;
};

// Keeps each setting in an optional, so one that was never written can be told from one written as
// FALSE.
struct FakeSettings : Fake<ICoreWebView2Settings2> {
  FakeSettings() { lpVtbl = &kVtbl; }
  static FakeSettings* of(ICoreWebView2Settings2* self) { return static_cast<FakeSettings*>(self); }
  static HRESULT STDMETHODCALLTYPE put_web_message(ICoreWebView2Settings2* self, BOOL on) {
    of(self)->web_message = on;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_status_bar(ICoreWebView2Settings2* self, BOOL on) {
    of(self)->status_bar = on;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_dev_tools(ICoreWebView2Settings2* self, BOOL on) {
    of(self)->dev_tools = on;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_context_menus(ICoreWebView2Settings2* self, BOOL on) {
    of(self)->context_menus = on;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_host_objects(ICoreWebView2Settings2* self, BOOL on) {
    of(self)->host_objects = on;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE user_agent_slot(ICoreWebView2Settings2* self, LPCWSTR agent) {
    // Copied into a string at once, since the caller's pointer need not stay valid after the call.
    of(self)->user_agent = agent;
    return S_OK;
  }
  static constexpr ICoreWebView2Settings2Vtbl kVtbl = [] {
    ICoreWebView2Settings2Vtbl v{};
    // The newer interface's table begins with the whole table of the older one, nested as
    // settings. That lets one object serve callers of either interface.
    v.settings.unknown = kUnknown;
    v.settings.put_IsWebMessageEnabled = &put_web_message;
    v.settings.put_IsStatusBarEnabled = &put_status_bar;
    v.settings.put_AreDevToolsEnabled = &put_dev_tools;
    v.settings.put_AreDefaultContextMenusEnabled = &put_context_menus;
    v.settings.put_AreHostObjectsAllowed = &put_host_objects;
    v.put_UserAgent = &user_agent_slot;
    return v;
  }();
  std::optional<BOOL> web_message, status_bar, dev_tools, context_menus, host_objects;
  std::optional<std::wstring> user_agent;
};

// Records what the code under test calls and keeps the handlers it registers. Nothing here calls
// back by itself: the tests invoke the stored handlers and so decide when an event or a completion
// happens, and in which order.
struct FakeWebView : Fake<ICoreWebView2> {
  FakeWebView() { lpVtbl = &kVtbl; }
  static FakeWebView* of(ICoreWebView2* self) { return static_cast<FakeWebView*>(self); }

  // Holds one handler for an event; a second registration would overwrite the first. The token is
  // zero until a handler has been added.
  template <class Handler>
  struct Slot {
    Handler* handler = nullptr;
    std::int64_t token = 0;
  };
  // The common part of the methods that register a handler. The reference taken here keeps the
  // handler callable after the web view has dropped its own. Tokens come from one counter shared
  // by all events, starting at 1, so no two registrations have the same number.
  template <class Handler>
  static HRESULT add(Slot<Handler>& slot, FakeWebView* view, Handler* handler, EventToken* token) {
    handler->lpVtbl->unknown.AddRef(handler);
    slot.handler = handler;
    slot.token = ++view->next_token;
    token->value = slot.token;
    return S_OK;
  }
  // Serves the removal slot of each event, which works because the token alone tells the
  // registrations apart. It notes the token and leaves the handler in its slot, so tests see that
  // a removal was asked for, not that events stop.
  static HRESULT STDMETHODCALLTYPE remove(ICoreWebView2* self, EventToken token) {
    of(self)->removed.push_back(token.value);
    return S_OK;
  }

  static HRESULT STDMETHODCALLTYPE get_settings(ICoreWebView2* self, ICoreWebView2Settings** out) {
    // Hands the newer settings object out under the older interface's type. That works because its
    // table begins with the older slots and because query returns the same pointer for any id.
    FakeSettings::add_ref(&of(self)->settings);
    *out = reinterpret_cast<ICoreWebView2Settings*>(&of(self)->settings);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_source(ICoreWebView2* self, LPWSTR* out) {
    *out = co_string(of(self)->source);
    return S_OK;
  }
  // Records the address and leaves source as it is; a test that wants url() to report a page sets
  // source itself.
  static HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* self, LPCWSTR uri) {
    of(self)->navigations.emplace_back(uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE
  add_script(ICoreWebView2* self, LPCWSTR script,
             ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
    // The handler is stored with a reference of its own and not invoked here. The test gives the
    // runtime's answer later, which lets it check what the web view holds back until the last
    // script has been confirmed.
    done->lpVtbl->unknown.AddRef(done);
    of(self)->scripts.emplace_back(script, done);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE execute(ICoreWebView2* self, LPCWSTR script,
                                           ICoreWebView2ExecuteScriptCompletedHandler* done) {
    done->lpVtbl->unknown.AddRef(done);
    // Script and handler are kept as a pair in call order, so a test can answer one particular
    // call, even after the web view has been closed.
    of(self)->executed.emplace_back(script, done);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE filter(ICoreWebView2* self, LPCWSTR uri, WebResourceContext) {
    of(self)->filters.emplace_back(uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE add_navigation(ICoreWebView2* self,
                                                  ICoreWebView2NavigationStartingEventHandler* h,
                                                  EventToken* t) {
    return add(of(self)->navigation, of(self), h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_content(ICoreWebView2* self,
                                               ICoreWebView2ContentLoadingEventHandler* h,
                                               EventToken* t) {
    return add(of(self)->content, of(self), h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_permission(ICoreWebView2* self,
                                                  ICoreWebView2PermissionRequestedEventHandler* h,
                                                  EventToken* t) {
    return add(of(self)->permission, of(self), h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_message(ICoreWebView2* self,
                                               ICoreWebView2WebMessageReceivedEventHandler* h,
                                               EventToken* t) {
    return add(of(self)->message, of(self), h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_new_window(ICoreWebView2* self,
                                                  ICoreWebView2NewWindowRequestedEventHandler* h,
                                                  EventToken* t) {
    return add(of(self)->new_window, of(self), h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_resource(ICoreWebView2* self,
                                                ICoreWebView2WebResourceRequestedEventHandler* h,
                                                EventToken* t) {
    return add(of(self)->resource, of(self), h, t);
  }

  static constexpr ICoreWebView2Vtbl kVtbl = [] {
    ICoreWebView2Vtbl v{};
    v.unknown = kUnknown;
    v.get_Settings = &get_settings;
    v.get_Source = &get_source;
    v.Navigate = &navigate;
    v.add_NavigationStarting = &add_navigation;
    v.remove_NavigationStarting = &remove;
    v.add_ContentLoading = &add_content;
    v.remove_ContentLoading = &remove;
    v.add_PermissionRequested = &add_permission;
    v.remove_PermissionRequested = &remove;
    v.AddScriptToExecuteOnDocumentCreated = &add_script;
    v.ExecuteScript = &execute;
    v.add_WebMessageReceived = &add_message;
    v.remove_WebMessageReceived = &remove;
    v.add_NewWindowRequested = &add_new_window;
    v.remove_NewWindowRequested = &remove;
    v.add_WebResourceRequested = &add_resource;
    v.remove_WebResourceRequested = &remove;
    v.AddWebResourceRequestedFilter = &filter;
    return v;
  }();

  FakeSettings settings;
  std::wstring source = L"about:blank";
  std::vector<std::wstring> navigations;
  std::vector<
      std::pair<std::wstring, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*>>
      scripts;
  std::vector<std::pair<std::wstring, ICoreWebView2ExecuteScriptCompletedHandler*>> executed;
  std::vector<std::wstring> filters;
  Slot<ICoreWebView2NavigationStartingEventHandler> navigation;
  Slot<ICoreWebView2ContentLoadingEventHandler> content;
  Slot<ICoreWebView2PermissionRequestedEventHandler> permission;
  Slot<ICoreWebView2WebMessageReceivedEventHandler> message;
  Slot<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Slot<ICoreWebView2WebResourceRequestedEventHandler> resource;
  std::int64_t next_token = 0;
  std::vector<std::int64_t> removed;
};

// Owns the web view it hands out and records bounds, visibility, moves and closing. visible starts
// empty, so a test sees whether it was set at all and not just its value.
struct FakeController : Fake<ICoreWebView2Controller> {
  FakeController() { lpVtbl = &kVtbl; }
  static FakeController* of(ICoreWebView2Controller* self) {
    return static_cast<FakeController*>(self);
  }
  static HRESULT STDMETHODCALLTYPE put_visible(ICoreWebView2Controller* self, BOOL visible) {
    of(self)->visible = visible;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_bounds(ICoreWebView2Controller* self, RECT* out) {
    *out = of(self)->bounds;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller* self, RECT bounds) {
    of(self)->bounds = bounds;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE moved(ICoreWebView2Controller* self) {
    ++of(self)->moves;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE close(ICoreWebView2Controller* self) {
    // Counted without tearing anything down, so the records of the web view can still be read
    // after closing.
    ++of(self)->closed;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_webview(ICoreWebView2Controller* self, ICoreWebView2** out) {
    FakeWebView::add_ref(&of(self)->webview);
    *out = &of(self)->webview;
    return S_OK;
  }
  static constexpr ICoreWebView2ControllerVtbl kVtbl = [] {
    ICoreWebView2ControllerVtbl v{};
    v.unknown = kUnknown;
    v.put_IsVisible = &put_visible;
    v.get_Bounds = &get_bounds;
    v.put_Bounds = &put_bounds;
    v.NotifyParentWindowPositionChanged = &moved;
    v.Close = &close;
    v.get_CoreWebView2 = &get_webview;
    return v;
  }();
  FakeWebView webview;
  std::optional<BOOL> visible;
  RECT bounds{};
  int moves = 0;
  int closed = 0;
};

// The root of the fake runtime: it holds the controller, which in turn holds the web view with its
// settings, and it owns the responses it makes. One environment therefore carries everything a
// test inspects.
struct FakeEnvironment : Fake<ICoreWebView2Environment> {
  FakeEnvironment() { lpVtbl = &kVtbl; }
  static FakeEnvironment* of(ICoreWebView2Environment* self) {
    return static_cast<FakeEnvironment*>(self);
  }
  static HRESULT STDMETHODCALLTYPE
  create_controller(ICoreWebView2Environment* self, HWND parent,
                    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    // Creation stays pending until the test invokes the stored handler, which imitates a runtime
    // that answers asynchronously.
    done->lpVtbl->unknown.AddRef(done);
    of(self)->parent = parent;
    of(self)->controller_done = done;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment* self, IStream* content,
                                                   int status, LPCWSTR reason, LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** out) {
    // Each response sits behind its own unique_ptr, so a pointer handed out earlier stays good
    // when the vector grows.
    auto& response = of(self)->responses.emplace_back(std::make_unique<FakeResponse>());
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    // The body is read out of the stream now, so the tests can compare plain bytes later without
    // keeping the stream.
    response->body = read_stream(content);
    *out = response.get();
    return S_OK;
  }
  static constexpr ICoreWebView2EnvironmentVtbl kVtbl{kUnknown, &create_controller,
                                                      &create_response};
  FakeController controller;
  HWND parent = nullptr;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_done = nullptr;
  std::vector<std::unique_ptr<FakeResponse>> responses;
};

// The runtime the forwarding loader hands over to; one per test.
FakeEnvironment* runtime = nullptr;
// These are globals because the loader calls forward through a plain function pointer, which
// cannot carry the fixture with it.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_done = nullptr;
std::wstring user_data_folder;

// Takes the place of the runtime's environment creation: it stores the handler with a reference,
// notes the folder and returns success at once. The environment counts as ready when a test
// invokes environment_done.
HRESULT forward(PCWSTR folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  done->lpVtbl->unknown.AddRef(done);
  environment_done = done;
  user_data_folder = folder;
  return S_OK;
}

// Puts a web view on the fake runtime. SetUp points the forwarding loader at forward and builds
// the factory with hooks that just collect what they are given. A test then calls create, and
// either finish_creation or the single completions by hand. Work posted to the UI thread waits in
// tasks_ until drain runs it.
class FakeRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto loader = beside_test(L"fake_loader_forwarding.dll");
    // Loaded here so that the function pointer can be set before the factory uses the loader.
    // Loading the same path again in one process gives the same module, so a later load by the web
    // view finds the pointer in place.
    module_ = LoadLibraryW(loader.c_str());
    ASSERT_NE(module_, nullptr);
    using Forward =
        HRESULT (*)(PCWSTR, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto* set = reinterpret_cast<void (*)(Forward)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "fake_loader_forward_to")));
    ASSERT_NE(set, nullptr);
    set(&forward);
    runtime = &environment_;
    // A handler left over from the previous test would otherwise pass the null checks and be
    // invoked in this one.
    environment_done = nullptr;
    // The process id keeps test processes that run at the same time out of each other's folder.
    data_ = std::filesystem::temp_directory_path() /
            ("vellico-fake-runtime-" + std::to_string(GetCurrentProcessId()));
    // Both schemes share one hook that takes over the request and leaves it unanswered, so each
    // test decides when to finish it or drop it.
    auto keep = [this](std::unique_ptr<SchemeRequest> request) {
      requests_.push_back(std::move(request));
    };
    hooks_.schemes = {{"ipc", keep}, {"bridge", keep}};
    hooks_.on_message = [this](PageMessage message) { messages_.push_back(std::move(message)); };
    hooks_.on_external_url = [this](std::string url) { external_.push_back(std::move(url)); };
    hooks_.on_document_committed = [this](std::string_view label) {
      committed_.emplace_back(label);
    };
    factory_ = make_webview2_factory({.website_data = {.data = data_, .cache = data_},
                                      .post_to_ui =
                                          [this](UiTask task) {
                                            // A task can be posted from another thread, as the
                                            // worker in the scheme request test does, so the queue
                                            // is locked.
                                            std::lock_guard lock(mutex_);
                                            tasks_.push_back(std::move(task));
                                          },
                                      .loader = loader});
  }

  // The order matters. Closing the view can post tasks, such as the end of an outstanding script
  // result, and these have to run while the fakes and the loader module are still there. So drain
  // comes after the view and the factory are gone, and FreeLibrary after drain.
  void TearDown() override {
    view_.reset();
    factory_ = nullptr;
    drain();
    if (module_ != nullptr) FreeLibrary(module_);
    // With an error code argument remove_all does not report a failure by throwing, so cleaning up
    // cannot fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // Runs what was posted to the UI thread, in order.
  void drain() {
    // The lock covers just the removal from the queue and is released before the task runs. A task
    // that posts another one locks the same mutex, which is not recursive, and would deadlock
    // otherwise. Tasks posted that way still run in this same drain.
    for (;;) {
      UiTask task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  FakeWebView& webview() { return environment_.controller.webview; }

  void create(WebViewOptions options) {
    // The window handle is an arbitrary value that names no real window. The fake environment
    // merely stores it, and the first test checks that it arrives unchanged.
    auto made = factory_(reinterpret_cast<HWND>(0x1234), options, hooks_);
    ASSERT_TRUE(made.has_value()) << made.error();
    view_ = std::move(*made);
  }

  // The runtime finishes its part: environment, controller, every page script.
  void finish_creation() {
    // Each completion has to produce what the next step needs: the environment's leads the web
    // view to ask for a controller, which sets controller_done, and the controller's leads it to
    // register its scripts. The null checks stop the helper where that chain breaks.
    ASSERT_NE(environment_done, nullptr);
    environment_done->lpVtbl->Invoke(environment_done, S_OK, &environment_);
    ASSERT_NE(environment_.controller_done, nullptr);
    environment_.controller_done->lpVtbl->Invoke(environment_.controller_done, S_OK,
                                                 &environment_.controller);
    // The loop walks the live vector, so a script's completion must not register another script:
    // growth could move the elements being visited.
    for (auto& [script, done] : webview().scripts) done->lpVtbl->Invoke(done, S_OK, L"id");
  }

  // Delivers one event as the runtime would, with the web view as sender, and expects the handler
  // to return S_OK. The arguments must be a fake whose table fills the slots that this handler
  // calls.
  template <class Handler, class Args>
  void fire(const FakeWebView::Slot<Handler>& slot, Args* args) {
    ASSERT_NE(slot.handler, nullptr);
    EXPECT_EQ(slot.handler->lpVtbl->Invoke(slot.handler, &webview(), args), S_OK);
  }

  HMODULE module_ = nullptr;
  // Declared before view_ and so destroyed after it: the objects the view points to are still
  // there when it goes, even if TearDown did not reset it.
  FakeEnvironment environment_;
  std::filesystem::path data_;
  WebViewHooks hooks_;
  WebViewFactory factory_;
  std::unique_ptr<EmbeddedWebView> view_;
  std::mutex mutex_;
  std::deque<UiTask> tasks_;
  // Declared after mutex_ and tasks_ and so destroyed before them. A request dropped unanswered
  // posts its empty answer to that queue, which must still exist then.
  std::vector<std::unique_ptr<SchemeRequest>> requests_;
  std::vector<PageMessage> messages_;
  std::vector<std::string> external_;
  std::vector<std::string> committed_;
};

// Calls made before the runtime is ready are held back and carried out after the last page script
// has been confirmed; later ones pass straight on. The completions are invoked by hand here, not
// through finish_creation, so that the state between them can be checked.
TEST_F(FakeRuntimeTest, SetsUpTheWebViewAndReplaysEarlierCallsOnceEveryScriptIsIn) {
  create({.label = "main",
          .url = {},
          .user_scripts = {{"window.first = 1;"}, {"window.second = 2;"}},
          .user_agent = "Vellico/1.0",
          .devtools = true});
  EXPECT_EQ(user_data_folder, (data_ / "webview").wstring());
  std::vector<std::optional<std::string>> results;
  // There is no controller or web view yet, so these calls have nothing to act on and must be
  // remembered.
  view_->set_bounds({.position = {.x = 0, .y = 32}, .size = {.width = 1440, .height = 868}});
  view_->navigate("https://app.example/");
  view_->evaluate_script_for_string("document.title", [&](std::optional<std::string> value) {
    results.push_back(std::move(value));
  });
  // With no web view to ask, the address is empty; the requested navigation is not reported as if
  // it had happened.
  EXPECT_EQ(view_->url(), "");

  ASSERT_NE(environment_done, nullptr);
  environment_done->lpVtbl->Invoke(environment_done, S_OK, &environment_);
  EXPECT_EQ(environment_.parent, reinterpret_cast<HWND>(0x1234));
  environment_.controller_done->lpVtbl->Invoke(environment_.controller_done, S_OK,
                                               &environment_.controller);

  auto& settings = webview().settings;
  EXPECT_EQ(settings.web_message, TRUE);
  EXPECT_EQ(settings.status_bar, FALSE);
  EXPECT_EQ(settings.dev_tools, TRUE);
  EXPECT_EQ(settings.context_menus, TRUE);
  EXPECT_EQ(settings.host_objects, FALSE);
  EXPECT_EQ(settings.user_agent, L"Vellico/1.0");
  EXPECT_EQ(webview().filters,
            (std::vector<std::wstring>{L"http://ipc.localhost/*", L"http://bridge.localhost/*"}));
  // Position and size turn into edges: right is 0 + 1440 and bottom is 32 + 868 = 900. The edges
  // are copied into vectors because RECT has no equality operator.
  const RECT& bounds = environment_.controller.bounds;
  EXPECT_EQ(std::vector<LONG>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
            std::vector<LONG>({0, 32, 1440, 900}));
  EXPECT_EQ(environment_.controller.visible, TRUE);

  // The shim, then the page scripts in order, each kept to the top frame.
  ASSERT_EQ(webview().scripts.size(), 3U);
  EXPECT_NE(webview().scripts[0].first.find(L"chrome.webview"), std::wstring::npos);
  EXPECT_NE(webview().scripts[1].first.find(L"window.first = 1;"), std::wstring::npos);
  EXPECT_NE(webview().scripts[2].first.find(L"window.second = 2;"), std::wstring::npos);
  for (const auto& [script, done] : webview().scripts) {
    EXPECT_TRUE(script.starts_with(L"if (window === window.top)")) << narrow(script);
  }

  // Nothing loads before the last script is in.
  webview().scripts[0].second->lpVtbl->Invoke(webview().scripts[0].second, S_OK, L"1");
  webview().scripts[1].second->lpVtbl->Invoke(webview().scripts[1].second, S_OK, L"2");
  EXPECT_TRUE(webview().navigations.empty());
  EXPECT_TRUE(webview().executed.empty());
  webview().scripts[2].second->lpVtbl->Invoke(webview().scripts[2].second, S_OK, L"3");
  EXPECT_EQ(webview().navigations, std::vector<std::wstring>{L"https://app.example/"});
  ASSERT_EQ(webview().executed.size(), 1U);
  EXPECT_EQ(webview().executed[0].first, L"document.title");

  auto* done = webview().executed[0].second;
  done->lpVtbl->Invoke(done, S_OK, L"\"Vellico \\u00e9\"");
  EXPECT_EQ(results, (std::vector<std::optional<std::string>>{"Vellico \xC3\xA9"}));

  // Later calls go straight through.
  view_->evaluate_script("1 + 1");
  view_->evaluate_script_for_string(
      "42", [&](std::optional<std::string> value) { results.push_back(std::move(value)); });
  // document.title, 1 + 1 and 42 make three, so the call to answer is at index 2.
  ASSERT_EQ(webview().executed.size(), 3U);
  webview().executed[2].second->lpVtbl->Invoke(webview().executed[2].second, S_OK, L"42");
  // 42 is valid JSON but not a string, so a caller that asked for a string gets nullopt and not
  // the text "42".
  EXPECT_EQ(results.back(), std::nullopt);
  webview().source = L"https://app.example/home";
  EXPECT_EQ(view_->url(), "https://app.example/home");
  view_->notify_parent_moved();
  EXPECT_EQ(environment_.controller.moves, 1);
}

TEST_F(FakeRuntimeTest, ClosingTakesTheHandlersOffAndEndsOutstandingResults) {
  create({.label = "main"});
  finish_creation();
  std::vector<std::optional<std::string>> results;
  view_->evaluate_script_for_string(
      "'late'", [&](std::optional<std::string> value) { results.push_back(std::move(value)); });
  ASSERT_EQ(webview().executed.size(), 1U);
  view_.reset();
  EXPECT_EQ(environment_.controller.closed, 1);
  // One removal for each of the six events the web view subscribes to; a new subscription changes
  // this number.
  EXPECT_EQ(webview().removed.size(), 6U);
  // The outstanding result is ended through the UI queue, so it is looked at after the queue has
  // run.
  drain();
  EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt}));
  // The runtime's late answer finds nothing to do.
  webview().executed[0].second->lpVtbl->Invoke(webview().executed[0].second, S_OK, L"\"x\"");
  // The callback was already answered with nullopt and must not run a second time. Invoking the
  // handler after the view is gone is possible because execute took a reference to it.
  EXPECT_EQ(results.size(), 1U);
}

// The arguments of a navigation or a new-window request: a URI and one flag the handler sets
// (Cancel or Handled).
template <class Iface, class Vtbl, auto FlagSlot>
struct FakeUriArgs : Fake<Iface> {
  // lpVtbl comes from a base that depends on a template parameter, where plain name lookup does
  // not reach, hence this->.
  explicit FakeUriArgs(std::wstring u) : uri(std::move(u)) { this->lpVtbl = &kVtbl; }
  static FakeUriArgs* of(Iface* self) { return static_cast<FakeUriArgs*>(self); }
  static HRESULT STDMETHODCALLTYPE get_uri(Iface* self, LPWSTR* out) {
    *out = co_string(of(self)->uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_flag(Iface* self, BOOL value) {
    of(self)->flag = value;
    return S_OK;
  }
  static constexpr Vtbl kVtbl = [] {
    Vtbl v{};
    v.unknown = Fake<Iface>::kUnknown;
    v.get_Uri = &get_uri;
    // FlagSlot is a pointer to a table member, so one template serves both events: put_flag lands
    // in put_Cancel for a navigation and in put_Handled for a new window.
    v.*FlagSlot = &put_flag;
    return v;
  }();
  std::wstring uri;
  // Empty until the handler sets it, which tells leaving the event alone from answering FALSE.
  std::optional<BOOL> flag;
};
using FakeNavigationArgs = FakeUriArgs<ICoreWebView2NavigationStartingEventArgs,
                                       ICoreWebView2NavigationStartingEventArgsVtbl,
                                       &ICoreWebView2NavigationStartingEventArgsVtbl::put_Cancel>;
using FakeNewWindowArgs = FakeUriArgs<ICoreWebView2NewWindowRequestedEventArgs,
                                      ICoreWebView2NewWindowRequestedEventArgsVtbl,
                                      &ICoreWebView2NewWindowRequestedEventArgsVtbl::put_Handled>;

// Records the handler's decision; state stays empty if it makes none.
struct FakePermissionArgs : Fake<ICoreWebView2PermissionRequestedEventArgs> {
  FakePermissionArgs() { lpVtbl = &kVtbl; }
  static HRESULT STDMETHODCALLTYPE put_state(ICoreWebView2PermissionRequestedEventArgs* self,
                                             PermissionState state) {
    static_cast<FakePermissionArgs*>(self)->state = state;
    return S_OK;
  }
  static constexpr ICoreWebView2PermissionRequestedEventArgsVtbl kVtbl = [] {
    ICoreWebView2PermissionRequestedEventArgsVtbl v{};
    v.unknown = kUnknown;
    v.put_State = &put_state;
    return v;
  }();
  std::optional<PermissionState> state;
};

struct FakeMessageArgs : Fake<ICoreWebView2WebMessageReceivedEventArgs> {
  FakeMessageArgs(std::wstring s, std::optional<std::wstring> t)
      : source(std::move(s)), text(std::move(t)) {
    lpVtbl = &kVtbl;
  }
  static FakeMessageArgs* of(ICoreWebView2WebMessageReceivedEventArgs* self) {
    return static_cast<FakeMessageArgs*>(self);
  }
  static HRESULT STDMETHODCALLTYPE get_source(ICoreWebView2WebMessageReceivedEventArgs* self,
                                              LPWSTR* out) {
    *out = co_string(of(self)->source);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE as_string(ICoreWebView2WebMessageReceivedEventArgs* self,
                                             LPWSTR* out) {
    // The runtime has no string to give for a message posted as some other type and answers
    // E_INVALIDARG. A source without text plays that case.
    if (!of(self)->text) return E_INVALIDARG;
    *out = co_string(*of(self)->text);
    return S_OK;
  }
  static constexpr ICoreWebView2WebMessageReceivedEventArgsVtbl kVtbl = [] {
    ICoreWebView2WebMessageReceivedEventArgsVtbl v{};
    v.unknown = kUnknown;
    v.get_Source = &get_source;
    v.TryGetWebMessageAsString = &as_string;
    return v;
  }();
  std::wstring source;
  std::optional<std::wstring> text;
};

// Carries no data, because the commit is reported with the view's own label and needs nothing from
// the event.
struct FakeContentArgs : Fake<ICoreWebView2ContentLoadingEventArgs> {
  FakeContentArgs() { lpVtbl = &kVtbl; }
  static constexpr ICoreWebView2ContentLoadingEventArgsVtbl kVtbl{kUnknown};
};

// Fires each event with its own arguments and reads the outcome from the flag or state left on
// them, or from what the hooks collected.
TEST_F(FakeRuntimeTest, PageEventsFollowTheShellsRules) {
  create({.label = "main"});
  finish_creation();

  FakeNavigationArgs https(L"https://app.example/next");
  fire(webview().navigation, &https);
  // An https navigation is let through by leaving Cancel untouched, not by setting it to FALSE.
  EXPECT_FALSE(https.flag.has_value());
  FakeNavigationArgs mail(L"mailto:someone@example.com");
  // A mailto address is cancelled as a navigation and goes to on_external_url instead.
  fire(webview().navigation, &mail);
  EXPECT_EQ(mail.flag, TRUE);  // cancelled

  // An https popup is suppressed and its address is not passed on either: external_ below holds
  // just the mailto and tel addresses.
  FakeNewWindowArgs popup(L"https://elsewhere.example/");
  fire(webview().new_window, &popup);
  EXPECT_EQ(popup.flag, TRUE);  // handled: no window
  FakeNewWindowArgs phone(L"tel:+123");
  fire(webview().new_window, &phone);
  EXPECT_EQ(phone.flag, TRUE);
  EXPECT_EQ(external_, (std::vector<std::string>{"mailto:someone@example.com", "tel:+123"}));

  // The fake supplies no permission kind, so the denial does not depend on what the page asked
  // for.
  FakePermissionArgs camera;
  fire(webview().permission, &camera);
  EXPECT_EQ(camera.state, kPermissionStateDeny);

  FakeContentArgs content;
  fire(webview().content, &content);
  EXPECT_EQ(committed_, std::vector<std::string>{"main"});

  FakeMessageArgs posted(L"https://app.example/", L"{\"cmd\":\"x\"}");
  fire(webview().message, &posted);
  // A message without text is dropped before the hook, so one message is collected from two
  // events. The handler still has to return S_OK, which fire checks.
  FakeMessageArgs not_text(L"https://app.example/", std::nullopt);
  fire(webview().message, &not_text);
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].webview_label, "main");
  // The address comes from the event's own source, not from the web view's current one, which is
  // still about:blank here.
  EXPECT_EQ(messages_[0].document_url, "https://app.example/");
  EXPECT_EQ(messages_[0].text, "{\"cmd\":\"x\"}");
}

// A request goes from the resource handler through the scheme's hook to finish, which may be
// called on another thread. The response is put and the deferral completed when the UI queue runs.
TEST_F(FakeRuntimeTest, SchemeRequestsAreAnsweredOnTheUiThreadOrEmptyWhenDropped) {
  create({.label = "main"});
  finish_creation();

  // This host belongs to no registered scheme, so the request is left to the runtime: no deferral
  // is taken and the hook is not called.
  FakeRequest other(L"http://other.localhost/x", L"GET", {}, "");
  FakeResourceArgs other_args(&other);
  fire(webview().resource, &other_args);
  EXPECT_EQ(other_args.deferrals, 0);
  EXPECT_TRUE(requests_.empty());

  // The path keeps its percent-encoding, while the query and the fragment are cut off: everything
  // from the question mark on is gone from the expected /plugin%3Aapp%7Cversion.
  FakeRequest post(L"http://ipc.localhost/plugin%3Aapp%7Cversion?ignored#too", L"POST",
                   {{L"Origin", L"https://app.example"}, {L"Bridge-Callback", L"42"}}, "{\"a\":1}");
  FakeResourceArgs post_args(&post);
  fire(webview().resource, &post_args);
  ASSERT_EQ(requests_.size(), 1U);
  // Moving the pointer out leaves a null entry behind in requests_, which is why the next request
  // brings the size to 2.
  auto request = std::move(requests_[0]);
  EXPECT_EQ(request->method(), "POST");
  EXPECT_EQ(request->path(), "/plugin%3Aapp%7Cversion");
  EXPECT_EQ(request->headers(),
            (HeaderList{{"Origin", "https://app.example"}, {"Bridge-Callback", "42"}}));
  EXPECT_EQ(request->webview_label(), std::optional<std::string>("main"));
  auto body = request->read_body();
  ASSERT_TRUE(body.has_value()) << body.error();
  EXPECT_EQ(std::string(body->begin(), body->end()), "{\"a\":1}");

  std::thread worker([request = std::move(request)]() mutable {
    request->finish({.status = 200,
                     .headers = {{"Content-Type", "application/json"}, {"Bridge-Response", "ok"}},
                     .body = std::string("\"1.0\"")});
  });
  // The join makes sure that finish has returned, and its answer is in the queue, before drain
  // looks there. Without it drain could find the queue empty and return.
  worker.join();
  EXPECT_EQ(post_args.deferral.completed, 0);  // not before the UI thread runs the answer
  drain();
  ASSERT_NE(post_args.response, nullptr);
  EXPECT_EQ(post_args.response->status, 200);
  // The caller gave no reason phrase; it is derived from the status, 200 giving OK.
  EXPECT_EQ(post_args.response->reason, L"OK");
  // Headers become one string in the given order, with CRLF between them and none after the last.
  EXPECT_EQ(post_args.response->headers, L"Content-Type: application/json\r\nBridge-Response: ok");
  EXPECT_EQ(post_args.response->body, "\"1.0\"");
  EXPECT_EQ(post_args.deferral.completed, 1);

  FakeRequest dropped(L"http://bridge.localhost/index.html", L"GET", {}, "");
  FakeResourceArgs dropped_args(&dropped);
  fire(webview().resource, &dropped_args);
  ASSERT_EQ(requests_.size(), 2U);
  // Destroys the request without finish having been called. It must be answered all the same, here
  // with an empty 500, because the runtime keeps a deferred request waiting until the deferral is
  // completed.
  requests_.clear();
  drain();
  ASSERT_NE(dropped_args.response, nullptr);
  EXPECT_EQ(dropped_args.response->status, 500);
  EXPECT_EQ(dropped_args.response->headers, L"");
  EXPECT_EQ(dropped_args.response->body, "");
  EXPECT_EQ(dropped_args.deferral.completed, 1);
}

}  // namespace
}  // namespace vellico::platform::win32
