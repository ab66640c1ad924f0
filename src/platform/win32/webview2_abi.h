// The WebView2 COM interfaces this program uses, declared here so that nothing from an SDK is
// needed at build time: the loader DLL is found at run time and hands out these interfaces.
//
// Each interface is a C-style table of function pointers in the published IDL order
// (webview2.idl, as the runtime's SDK ships it), preceded by IUnknown's three slots. Methods
// this program calls have their real signatures; every other slot is an `Unused` placeholder,
// named after the method it stands for, so that the slots after it line up. A static_assert on
// each table's size pins its slot count to the interface's reference page (members listed there
// plus IUnknown's three); a change of order would not be caught by it, so the order was copied
// from the IDL and must only be edited against it.
#pragma once

#include <objidl.h>  // IStream
#include <windows.h>

#include <cstdint>

namespace vellico::platform::win32::wv2 {

// A slot this program never calls. Only its position in the table matters.
using Unused = void*;

// IUnknown's slots, typed for the interface that begins with them.
template <class Self>
struct UnknownSlots {
  // On success the caller owns a reference to the object. Nothing in these tables counts
  // references by itself, so each interface pointer received through an out parameter needs its
  // own Release.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self* self, REFIID iid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self* self);
  ULONG(STDMETHODCALLTYPE* Release)(Self* self);
};

// EventRegistrationToken of the Windows SDK: one 64-bit value, passed by value.
struct EventToken {
  // An add_ method fills this in and the matching remove_ method takes it back. The struct stays
  // trivially copyable despite the initializer, so it is passed the way the SDK's own token struct
  // is.
  std::int64_t value = 0;
};

// The fixed int type keeps the argument at the 32 bits a C enum has in the ABI. The one value
// listed makes a filter match by URI alone, whatever kind of resource is asked for.
enum WebResourceContext : int { kWebResourceContextAll = 0 };
// Default leaves the decision to the runtime, which may ask the user; Allow and Deny settle the
// request without a prompt.
enum PermissionState : int {
  kPermissionStateDefault = 0,
  kPermissionStateAllow = 1,
  kPermissionStateDeny = 2,
};

// The tables refer to one another and to handler types defined at the end, so all names are
// declared first. Pointers to incomplete types are enough for the signatures.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;  // never defined: the environment is made without options
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;

// CreateCoreWebView2EnvironmentWithOptions, exported by WebView2Loader.dll.
using CreateEnvironmentWithOptionsFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
                             ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// A narrow string, as GetProcAddress takes export names. The address found under it must be cast
// to CreateEnvironmentWithOptionsFn, so the name and that signature belong together.
inline constexpr const char* kCreateEnvironmentWithOptions =
    "CreateCoreWebView2EnvironmentWithOptions";

// ---------------------------------------------------------------------------------------------
// ICoreWebView2Environment (reference page "WebView2 Win32 C++ ICoreWebView2Environment":
// 5 members).
struct ICoreWebView2EnvironmentVtbl {
  // Must stay the first member: it fills slots 0 to 2, which puts the interface's own first method
  // at slot 3.
  UnknownSlots<ICoreWebView2Environment> unknown;
  // Asynchronous: the returned HRESULT only tells whether creation was started. The controller, or
  // the error that prevented it, arrives later in the handler's Invoke.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment* self, HWND parent,
   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  // Builds the object that put_Response of the request's event arguments takes. `headers` is one
  // string holding all header lines, and the caller releases the response it gets.
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
  (ICoreWebView2Environment* self, IStream* content, int status_code, LPCWSTR reason_phrase,
   LPCWSTR headers, ICoreWebView2WebResourceResponse** response);
  Unused get_BrowserVersionString;
  Unused add_NewBrowserVersionAvailable;
  Unused remove_NewBrowserVersionAvailable;
};
// Eight pointers, so 64 bytes in a 64-bit build and 32 in a 32-bit one. Dropping or adding a slot
// fails here at compile time instead of calling the wrong method at run time.
static_assert(sizeof(ICoreWebView2EnvironmentVtbl) == (3 + 5) * sizeof(void*));
// A view of an object that the runtime allocates: its first word is the table pointer. A call goes
// through the table and passes the object again, as in env->lpVtbl->Release(env). Use it through
// pointers only; a copy would carry the table pointer without the state behind it.
struct ICoreWebView2Environment {
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
  // The id to pass to QueryInterface for this interface. It has to match the published one digit
  // for digit, or the object answers that it has no such interface.
  static constexpr GUID kIid = {
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
};

// ICoreWebView2Controller (reference page "WebView2 Win32 C++ ICoreWebView2Controller":
// 23 members).
struct ICoreWebView2ControllerVtbl {
  UnknownSlots<ICoreWebView2Controller> unknown;
  Unused get_IsVisible;
  // Slot 4: three for IUnknown, then get_IsVisible, which is there only to hold slot 3. In a
  // 64-bit build that is byte offset 32.
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller* self, BOOL visible);
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(ICoreWebView2Controller* self, RECT* bounds);
  // The rectangle is in the parent window's client coordinates and is passed by value. A pointer
  // in its place would not match the calling convention on every architecture. The web view does
  // not follow the parent's size by itself, so the host calls this when the window is resized.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller* self, RECT bounds);
  Unused get_ZoomFactor;
  Unused put_ZoomFactor;
  Unused add_ZoomFactorChanged;
  Unused remove_ZoomFactorChanged;
  Unused SetBoundsAndZoomFactor;
  Unused MoveFocus;
  Unused add_MoveFocusRequested;
  Unused remove_MoveFocusRequested;
  Unused add_GotFocus;
  Unused remove_GotFocus;
  Unused add_LostFocus;
  Unused remove_LostFocus;
  Unused add_AcceleratorKeyPressed;
  Unused remove_AcceleratorKeyPressed;
  Unused get_ParentWindow;
  Unused put_ParentWindow;
  // For the host to call when the parent window moves. The web view's position inside the parent
  // is unchanged then, but popups and other screen-placed parts have to be positioned anew.
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller* self);
  // Shuts the web view down. It does not replace Release: references held to the controller and
  // the web view still have to be given up.
  HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller* self);
  // Slot 25, the last one (3 + 22 before it). It gives the caller a reference to the web view that
  // this controller hosts.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)
  (ICoreWebView2Controller* self, ICoreWebView2** web_view);
};
static_assert(sizeof(ICoreWebView2ControllerVtbl) == (3 + 23) * sizeof(void*));
struct ICoreWebView2Controller {
  const ICoreWebView2ControllerVtbl* lpVtbl;
  static constexpr GUID kIid = {
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
};

// ICoreWebView2 (reference page "WebView2 Win32 C++ ICoreWebView2": 58 members).
struct ICoreWebView2Vtbl {
  // Objects of this interface belong to the thread that created them: methods are called there,
  // and handlers are invoked there through its message loop. That thread must therefore keep
  // pumping messages while it waits for a completion.
  UnknownSlots<ICoreWebView2> unknown;
  // Returns the base settings interface. For the user agent, query the result for
  // ICoreWebView2Settings2 with that type's kIid.
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2* self, ICoreWebView2Settings** settings);
  // The string is allocated by the callee and must be freed with CoTaskMemFree. The same holds for
  // the other LPWSTR* out parameters in these tables.
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2* self, LPWSTR* uri);
  // Returns before the page has loaded, so success here says nothing about the outcome of the
  // navigation.
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2* self, LPCWSTR uri);
  Unused NavigateToString;
  // The handler runs before the navigation goes ahead and may still cancel it through its event
  // arguments. The token written here is the only means of removing the handler again.
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (ICoreWebView2* self, ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token);
  // Takes the token by value, and it must be the one the matching add_ call filled in on this same
  // web view.
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(ICoreWebView2* self, EventToken token);
  // Raised once a navigation starts to load its content, before scripts of the new document run,
  // including those added with AddScriptToExecuteOnDocumentCreated.
  HRESULT(STDMETHODCALLTYPE* add_ContentLoading)
  (ICoreWebView2* self, ICoreWebView2ContentLoadingEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ContentLoading)(ICoreWebView2* self, EventToken token);
  Unused add_SourceChanged;
  Unused remove_SourceChanged;
  Unused add_HistoryChanged;
  Unused remove_HistoryChanged;
  Unused add_NavigationCompleted;
  Unused remove_NavigationCompleted;
  Unused add_FrameNavigationStarting;
  Unused remove_FrameNavigationStarting;
  Unused add_FrameNavigationCompleted;
  Unused remove_FrameNavigationCompleted;
  Unused add_ScriptDialogOpening;
  Unused remove_ScriptDialogOpening;
  // Without a handler that sets a state, the runtime falls back to its default handling of
  // permission requests.
  HRESULT(STDMETHODCALLTYPE* add_PermissionRequested)
  (ICoreWebView2* self, ICoreWebView2PermissionRequestedEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_PermissionRequested)(ICoreWebView2* self, EventToken token);
  Unused add_ProcessFailed;
  Unused remove_ProcessFailed;
  // The script runs in every document created afterwards, child frames included, before the page's
  // own scripts. Registration is asynchronous: navigate only after the handler was invoked if the
  // first page must have the script. The slot for removing a script is a placeholder here, so an
  // added one stays.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (ICoreWebView2* self, LPCWSTR script,
   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
  Unused RemoveScriptToExecuteOnDocumentCreated;
  // Runs the script in the document that is current at that time. The result reaches the handler
  // as JSON text, so a JavaScript string comes back in quotes and undefined comes back as null.
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)
  (ICoreWebView2* self, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler);
  Unused CapturePreview;
  Unused Reload;
  Unused PostWebMessageAsJson;
  Unused PostWebMessageAsString;
  // Raised when a page calls window.chrome.webview.postMessage, provided that
  // put_IsWebMessageEnabled has not turned messages off.
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
  (ICoreWebView2* self, ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_WebMessageReceived)(ICoreWebView2* self, EventToken token);
  Unused CallDevToolsProtocolMethod;
  Unused get_BrowserProcessId;
  Unused get_CanGoBack;
  Unused get_CanGoForward;
  Unused GoBack;
  Unused GoForward;
  Unused GetDevToolsProtocolEventReceiver;
  Unused Stop;
  // Raised when a page asks for a new window, for example with window.open or a link that targets
  // one.
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (ICoreWebView2* self, ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(ICoreWebView2* self, EventToken token);
  Unused add_DocumentTitleChanged;
  Unused remove_DocumentTitleChanged;
  Unused get_DocumentTitle;
  Unused AddHostObjectToScript;
  Unused RemoveHostObjectFromScript;
  Unused OpenDevToolsWindow;
  Unused add_ContainsFullScreenElementChanged;
  Unused remove_ContainsFullScreenElementChanged;
  Unused get_ContainsFullScreenElement;
  // Adding the handler is not enough: the event is raised only for requests that match a filter
  // set with AddWebResourceRequestedFilter.
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
  (ICoreWebView2* self, ICoreWebView2WebResourceRequestedEventHandler* handler, EventToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_WebResourceRequested)(ICoreWebView2* self, EventToken token);
  // `uri` is a pattern in which * stands for any run of characters and ? for a single one. It is
  // matched against the whole request URI.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)
  (ICoreWebView2* self, LPCWSTR uri, WebResourceContext context);
  Unused RemoveWebResourceRequestedFilter;
  Unused add_WindowCloseRequested;
  Unused remove_WindowCloseRequested;
};
// 61 pointers, 488 bytes in a 64-bit build. The sum cannot tell two swapped slots apart, nor an
// addition in one place offset by a removal in another.
static_assert(sizeof(ICoreWebView2Vtbl) == (3 + 58) * sizeof(void*));
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* lpVtbl;
  static constexpr GUID kIid = {
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
};

// ICoreWebView2Settings (reference page "WebView2 Win32 C++ ICoreWebView2Settings":
// 18 members). ICoreWebView2Settings2 extends it.
template <class Self>
struct SettingsSlots {
  // `Self` is the interface whose table embeds these slots. The inherited methods then take that
  // interface's own pointer, and ICoreWebView2Settings2 can use them without a cast.
  UnknownSlots<Self> unknown;
  Unused get_IsScriptEnabled;
  Unused put_IsScriptEnabled;
  Unused get_IsWebMessageEnabled;
  // BOOL is a 32-bit int, not C++ bool, and the slot has to keep that type. Changed settings apply
  // from the next navigation on, so they should be made before the first Navigate.
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(Self* self, BOOL enabled);
  Unused get_AreDefaultScriptDialogsEnabled;
  Unused put_AreDefaultScriptDialogsEnabled;
  Unused get_IsStatusBarEnabled;
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(Self* self, BOOL enabled);
  Unused get_AreDevToolsEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Self* self, BOOL enabled);
  Unused get_AreDefaultContextMenusEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Self* self, BOOL enabled);
  Unused get_AreHostObjectsAllowed;
  // Governs whether pages can reach host objects. It is separate from web messages, which
  // put_IsWebMessageEnabled controls.
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(Self* self, BOOL allowed);
  Unused get_IsZoomControlEnabled;
  Unused put_IsZoomControlEnabled;
  Unused get_IsBuiltInErrorPageEnabled;
  Unused put_IsBuiltInErrorPageEnabled;
};
using ICoreWebView2SettingsVtbl = SettingsSlots<ICoreWebView2Settings>;
static_assert(sizeof(ICoreWebView2SettingsVtbl) == (3 + 18) * sizeof(void*));
// Has no kIid because it is obtained from get_Settings and not by a query.
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* lpVtbl;
};

// ICoreWebView2Settings2 (reference page "WebView2 Win32 C++ ICoreWebView2Settings2":
// 2 members of its own after ICoreWebView2Settings' 18).
struct ICoreWebView2Settings2Vtbl {
  // Embedding the whole base table first lays the slots out as COM inheritance does: 3 + 18 = 21
  // slots, so get_UserAgent is slot 21 and put_UserAgent slot 22.
  SettingsSlots<ICoreWebView2Settings2> settings;
  Unused get_UserAgent;
  HRESULT(STDMETHODCALLTYPE* put_UserAgent)(ICoreWebView2Settings2* self, LPCWSTR user_agent);
};
static_assert(sizeof(ICoreWebView2Settings2Vtbl) == (3 + 18 + 2) * sizeof(void*));
struct ICoreWebView2Settings2 {
  const ICoreWebView2Settings2Vtbl* lpVtbl;
  // This interface came later than the base one, so an older runtime may refuse the query. Check
  // the result before using the pointer.
  static constexpr GUID kIid = {
      0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
};

// ICoreWebView2Deferral (reference page "WebView2 Win32 C++ ICoreWebView2Deferral": 1 member).
struct ICoreWebView2DeferralVtbl {
  UnknownSlots<ICoreWebView2Deferral> unknown;
  // Ends the wait that GetDeferral began. The request stays pending until this is called, so error
  // paths have to reach it too; the deferral is then released as usual.
  HRESULT(STDMETHODCALLTYPE* Complete)(ICoreWebView2Deferral* self);
};
static_assert(sizeof(ICoreWebView2DeferralVtbl) == (3 + 1) * sizeof(void*));
struct ICoreWebView2Deferral {
  const ICoreWebView2DeferralVtbl* lpVtbl;
};

// ICoreWebView2HttpHeadersCollectionIterator (reference page "WebView2 Win32 C++
// ICoreWebView2HttpHeadersCollectionIterator": 3 members).
struct ICoreWebView2HttpHeadersCollectionIteratorVtbl {
  UnknownSlots<ICoreWebView2HttpHeadersCollectionIterator> unknown;
  // Reads the header at the current position without moving on. Name and value are two separate
  // allocations, each to be freed.
  HRESULT(STDMETHODCALLTYPE* GetCurrentHeader)
  (ICoreWebView2HttpHeadersCollectionIterator* self, LPWSTR* name, LPWSTR* value);
  // Check this before the first GetCurrentHeader: it is FALSE for an empty collection, where there
  // is no header to read.
  HRESULT(STDMETHODCALLTYPE* get_HasCurrentHeader)
  (ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has_current);
  // `has_next` becomes FALSE once the step has gone past the last header, which ends the loop of
  // reading and moving.
  HRESULT(STDMETHODCALLTYPE* MoveNext)
  (ICoreWebView2HttpHeadersCollectionIterator* self, BOOL* has_next);
};
static_assert(sizeof(ICoreWebView2HttpHeadersCollectionIteratorVtbl) == (3 + 3) * sizeof(void*));
struct ICoreWebView2HttpHeadersCollectionIterator {
  const ICoreWebView2HttpHeadersCollectionIteratorVtbl* lpVtbl;
};

// ICoreWebView2HttpRequestHeaders (reference page "WebView2 Win32 C++
// ICoreWebView2HttpRequestHeaders": 6 members).
struct ICoreWebView2HttpRequestHeadersVtbl {
  UnknownSlots<ICoreWebView2HttpRequestHeaders> unknown;
  Unused GetHeader;
  Unused GetHeaders;
  Unused Contains;
  Unused SetHeader;
  Unused RemoveHeader;
  // Slot 8, the last of the table. Each call gives an iterator that starts at the first header and
  // that the caller releases.
  HRESULT(STDMETHODCALLTYPE* GetIterator)
  (ICoreWebView2HttpRequestHeaders* self, ICoreWebView2HttpHeadersCollectionIterator** iterator);
};
static_assert(sizeof(ICoreWebView2HttpRequestHeadersVtbl) == (3 + 6) * sizeof(void*));
struct ICoreWebView2HttpRequestHeaders {
  const ICoreWebView2HttpRequestHeadersVtbl* lpVtbl;
};

// ICoreWebView2WebResourceRequest (reference page "WebView2 Win32 C++
// ICoreWebView2WebResourceRequest": 7 members).
struct ICoreWebView2WebResourceRequestVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequest> unknown;
  // The full URI of the request, as a string the caller frees.
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest* self, LPWSTR* uri);
  Unused put_Uri;
  HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest* self, LPWSTR* method);
  Unused put_Method;
  // Hands over the request body as a stream with a reference of its own. Reading advances the
  // stream's position, so a second reader has to seek back first.
  HRESULT(STDMETHODCALLTYPE* get_Content)(ICoreWebView2WebResourceRequest* self, IStream** content);
  Unused put_Content;
  // The collection is an object of its own; go through its GetIterator to list the headers.
  HRESULT(STDMETHODCALLTYPE* get_Headers)
  (ICoreWebView2WebResourceRequest* self, ICoreWebView2HttpRequestHeaders** headers);
};
static_assert(sizeof(ICoreWebView2WebResourceRequestVtbl) == (3 + 7) * sizeof(void*));
struct ICoreWebView2WebResourceRequest {
  const ICoreWebView2WebResourceRequestVtbl* lpVtbl;
};

// ICoreWebView2WebResourceResponse (reference page "WebView2 Win32 C++
// ICoreWebView2WebResourceResponse": 7 members). Made by the environment and handed back whole,
// so none of its own slots is called.
struct ICoreWebView2WebResourceResponseVtbl {
  UnknownSlots<ICoreWebView2WebResourceResponse> unknown;
  Unused get_Content;
  Unused put_Content;
  Unused get_Headers;
  Unused get_StatusCode;
  Unused put_StatusCode;
  Unused get_ReasonPhrase;
  Unused put_ReasonPhrase;
};
static_assert(sizeof(ICoreWebView2WebResourceResponseVtbl) == (3 + 7) * sizeof(void*));
// The pointer passes from CreateWebResourceResponse to put_Response. Of its table the program
// needs no more than IUnknown's slots, above all Release.
struct ICoreWebView2WebResourceResponse {
  const ICoreWebView2WebResourceResponseVtbl* lpVtbl;
};

// ICoreWebView2WebResourceRequestedEventArgs (reference page "WebView2 Win32 C++
// ICoreWebView2WebResourceRequestedEventArgs": 5 members).
struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequestedEventArgs> unknown;
  // Gives the caller a reference to the request, from which URI, method, headers and body are
  // read.
  HRESULT(STDMETHODCALLTYPE* get_Request)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceRequest** request);
  Unused get_Response;
  // Supplies the answer in place of the network. It has to be set before Invoke returns or, with a
  // deferral, before Complete; a request left without a response goes on to the network as usual.
  HRESULT(STDMETHODCALLTYPE* put_Response)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceResponse* response);
  // Lets the answer come after Invoke has returned. The order is: take the deferral inside Invoke,
  // keep a reference to these arguments, later call put_Response, then Complete.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2Deferral** deferral);
  Unused get_ResourceContext;
};
static_assert(sizeof(ICoreWebView2WebResourceRequestedEventArgsVtbl) == (3 + 5) * sizeof(void*));
struct ICoreWebView2WebResourceRequestedEventArgs {
  const ICoreWebView2WebResourceRequestedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2WebMessageReceivedEventArgs (reference page "WebView2 Win32 C++
// ICoreWebView2WebMessageReceivedEventArgs": 3 members).
struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebMessageReceivedEventArgs> unknown;
  // The URI of the document that posted the message. It lets a handler decide by origin whether to
  // accept the text.
  HRESULT(STDMETHODCALLTYPE* get_Source)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* source);
  Unused get_WebMessageAsJson;
  // Succeeds only if the page posted a string. For any other JavaScript value it fails, so the
  // HRESULT must be checked before `message` is used.
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* message);
};
static_assert(sizeof(ICoreWebView2WebMessageReceivedEventArgsVtbl) == (3 + 3) * sizeof(void*));
struct ICoreWebView2WebMessageReceivedEventArgs {
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2NavigationStartingEventArgs (reference page "WebView2 Win32 C++
// ICoreWebView2NavigationStartingEventArgs": 7 members).
struct ICoreWebView2NavigationStartingEventArgsVtbl {
  UnknownSlots<ICoreWebView2NavigationStartingEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri);
  Unused get_IsUserInitiated;
  Unused get_IsRedirected;
  Unused get_RequestHeaders;
  Unused get_Cancel;
  // TRUE stops the navigation. These arguments offer no deferral, so the decision has to be made
  // before Invoke returns.
  HRESULT(STDMETHODCALLTYPE* put_Cancel)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel);
  Unused get_NavigationId;
};
static_assert(sizeof(ICoreWebView2NavigationStartingEventArgsVtbl) == (3 + 7) * sizeof(void*));
struct ICoreWebView2NavigationStartingEventArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
};

// ICoreWebView2NewWindowRequestedEventArgs (reference page "WebView2 Win32 C++
// ICoreWebView2NewWindowRequestedEventArgs": 8 members).
struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2NewWindowRequestedEventArgs> unknown;
  // The address the new window would have shown, for a host that wants to open it in some other
  // way.
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* uri);
  Unused put_NewWindow;
  Unused get_NewWindow;
  // TRUE tells the runtime that the host has dealt with the request, so it opens no popup window
  // of its own. Since the GetDeferral slot is a placeholder here, set this before Invoke returns.
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled);
  Unused get_Handled;
  Unused get_IsUserInitiated;
  Unused GetDeferral;
  Unused get_WindowFeatures;
};
static_assert(sizeof(ICoreWebView2NewWindowRequestedEventArgsVtbl) == (3 + 8) * sizeof(void*));
struct ICoreWebView2NewWindowRequestedEventArgs {
  const ICoreWebView2NewWindowRequestedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2PermissionRequestedEventArgs (reference page "WebView2 Win32 C++
// ICoreWebView2PermissionRequestedEventArgs": 6 members).
struct ICoreWebView2PermissionRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2PermissionRequestedEventArgs> unknown;
  Unused get_Uri;
  Unused get_PermissionKind;
  Unused get_IsUserInitiated;
  Unused get_State;
  // Slot 7, after four getters that only hold their places. The state must be set before Invoke
  // returns, as this table's GetDeferral is not callable.
  HRESULT(STDMETHODCALLTYPE* put_State)
  (ICoreWebView2PermissionRequestedEventArgs* self, PermissionState state);
  Unused GetDeferral;
};
static_assert(sizeof(ICoreWebView2PermissionRequestedEventArgsVtbl) == (3 + 6) * sizeof(void*));
struct ICoreWebView2PermissionRequestedEventArgs {
  const ICoreWebView2PermissionRequestedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2ContentLoadingEventArgs (reference page "WebView2 Win32 C++
// ICoreWebView2ContentLoadingEventArgs": 2 members).
struct ICoreWebView2ContentLoadingEventArgsVtbl {
  // No method of its own is called on these arguments; the type is there so that the handler's
  // Invoke has its proper signature.
  UnknownSlots<ICoreWebView2ContentLoadingEventArgs> unknown;
  Unused get_IsErrorPage;
  Unused get_NavigationId;
};
static_assert(sizeof(ICoreWebView2ContentLoadingEventArgsVtbl) == (3 + 2) * sizeof(void*));
struct ICoreWebView2ContentLoadingEventArgs {
  const ICoreWebView2ContentLoadingEventArgsVtbl* lpVtbl;
};

// ---------------------------------------------------------------------------------------------
// The completed-handler and event-handler interfaces, which this program implements. Each has
// one member, Invoke, with two arguments (reference pages "WebView2 Win32 C++ <interface>":
// 1 member each).
template <class Self, class A, class B>
struct HandlerVtbl {
  // Here the roles are reversed: the program fills the table and the runtime calls it. All three
  // IUnknown slots therefore need working functions, because the runtime queries the handler and
  // holds references to it.
  UnknownSlots<Self> unknown;
  // Completed handlers receive an HRESULT and then the result; event handlers receive the sending
  // web view and then the event arguments. Pointers passed in are only lent for the call: AddRef
  // an interface, or copy a string, to keep it longer.
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self* self, A a, B b);
};

// One handler interface: its table, Invoke's two argument types and its IID.
#define VELLICO_WV2_HANDLER(Name, A, B, ...)  \
  struct Name {                               \
    using Vtbl = HandlerVtbl<Name, A, B>;     \
    using First = A;                          \
    using Second = B;                         \
    const Vtbl* lpVtbl;                       \
    static constexpr GUID kIid = __VA_ARGS__; \
  };                                          \
  static_assert(sizeof(Name::Vtbl) == (3 + 1) * sizeof(void*))

// Braces do not shield commas from the preprocessor, so the IID arrives as eleven arguments (3 +
// 8), which __VA_ARGS__ joins again. In Invoke, check the HRESULT first: the environment pointer
// is usable only on success.
VELLICO_WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                    ICoreWebView2Environment*,
                    {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}});
// The controller passed in is only lent. Without an AddRef inside Invoke, the last reference may
// go when the call returns.
VELLICO_WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*,
                    {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}});
// The string is the id of the added script, not a script result.
VELLICO_WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                    LPCWSTR,
                    {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}});
// The string is the script's result as JSON, valid only during the call.
VELLICO_WV2_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR,
                    {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}});
// Pairs with add_NavigationStarting. First is the sender and Second the arguments that carry
// put_Cancel, so a generic handler class can take its signature from the two aliases.
VELLICO_WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2NavigationStartingEventArgs*,
                    {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}});
VELLICO_WV2_HANDLER(ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                    ICoreWebView2ContentLoadingEventArgs*,
                    {0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}});
// Pairs with add_NewWindowRequested. The sender is the web view whose page made the request, not a
// new one.
VELLICO_WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2NewWindowRequestedEventArgs*,
                    {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}});
// Pairs with add_PermissionRequested; the answer goes back through put_State on the arguments, not
// through Invoke's return value.
VELLICO_WV2_HANDLER(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2PermissionRequestedEventArgs*,
                    {0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}});
// Pairs with add_WebMessageReceived. Source and text are both read from the arguments during the
// call.
VELLICO_WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                    ICoreWebView2WebMessageReceivedEventArgs*,
                    {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}});
// Pairs with add_WebResourceRequested. It is the one event here whose arguments have a callable
// GetDeferral, so its work may outlast Invoke.
VELLICO_WV2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2WebResourceRequestedEventArgs*,
                    {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}});

#undef VELLICO_WV2_HANDLER

}  // namespace vellico::platform::win32::wv2
