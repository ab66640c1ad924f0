/*
 * Serves custom URL schemes: WebKit calls back with a request, which is wrapped together with its
 * web view's label and handed over to the host's handler. Method, path and headers are copied out
 * at that moment, so reading them later touches no WebKit object. Answering the request and
 * letting go of it are posted back to the UI thread, with the posted task holding a reference to
 * WebKit's request until it has run.
 */
#include "platform/gtk/scheme_gtk.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/request_body.h"

namespace vellico::platform::gtk {
namespace {

// One per registered scheme, on the heap. The web context owns it and deletes it through the
// destroy callback given at registration; on_request only borrows it.
struct Registration {
  SchemeHandler handler;
  WebViewLabelLookup lookup;
};

// Runs `fn` on the UI thread (the default main context): at once when called there, else from
// the main loop.
void on_ui_thread(std::function<void()> fn) {
  // Lives on the heap because it may run after this function has returned. GLib calls the second
  // callback when it is done with the source, which deletes the function after its single run.
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The answer as WebKit takes it. Content-Type goes into the header list as well: the content
// type set on the response alone never reaches the page's Headers.
void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  using Body = decltype(response.body);
  // The body moves to the heap so that its bytes keep one address while GLib reads them without a
  // copy. Data and size are taken after the move, and the last reference to the GBytes deletes the
  // body.
  auto* body = new Body(std::move(response.body));
  const auto [data, size] = std::visit(
      [](auto& bytes) {
        return std::pair{static_cast<const void*>(bytes.data()), bytes.size()};
      },
      *body);
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer owned) { delete static_cast<Body*>(owned); }, body);
  const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  const auto owned_answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  WebKitURISchemeResponse* answer = owned_answer.get();
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    // Appended rather than replaced, so a name that occurs twice, such as Set-Cookie, keeps both
    // values.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
}

// Holds its own reference to WebKit's request, so it may outlive the callback that created it and
// be finished later.
class GtkSchemeRequest final : public SchemeRequest {
 public:
  GtkSchemeRequest(WebKitURISchemeRequest* request, std::optional<std::string> label)
      : request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)), label_(std::move(label)) {
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    method_ = method != nullptr ? method : "GET";
    path_ = encoded_path(webkit_uri_scheme_request_get_uri(request));
    // Without a header list, headers_ simply stays empty.
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&iter, &name, &value)) {
        headers_.emplace_back(name, value);
      }
    }
  }

  ~GtkSchemeRequest() override {
    // The last owner may be a worker thread; WebKit's objects are let go on the UI thread.
    on_ui_thread([request = std::move(request_)] {});
  }

  std::string_view method() const override { return method_; }
  std::string_view path() const override { return path_; }
  const HeaderList& headers() const override { return headers_; }
  const std::optional<std::string>& webview_label() const override { return label_; }

  std::expected<std::vector<std::uint8_t>, std::string> read_body() override {
    const auto stream =
        GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request_.get()));
    // A request without a body stream reads as an empty body, not as an error.
    if (!stream) return std::vector<std::uint8_t>{};
    return read_request_body([input = stream.get()](
                                 std::uint8_t* into,
                                 std::size_t size) -> std::expected<std::size_t, std::string> {
      gsize got = 0;
      GError* error = nullptr;
      // Reads until `size` bytes are there or the stream ends, so a smaller `got` means the end
      // was reached. On an error the bytes already read are given up.
      if (!g_input_stream_read_all(input, into, size, &got, nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "cannot read the request body";
        g_clear_error(&error);
        return std::unexpected(std::move(message));
      }
      return got;
    });
  }

  // A std::function must be copyable, so the response sits behind a shared_ptr: copying the task
  // copies the pointer and not the body.
  void finish(SchemeResponse response) override {
    // The copy of the reference is let go with the task, on the UI thread.
    on_ui_thread([request = request_,
                  response = std::make_shared<SchemeResponse>(std::move(response))]() mutable {
      finish_request(request.get(), std::move(*response));
    });
  }

 private:
  // The path of "scheme://host/path?query#fragment", as sent (still percent-encoded).
  static std::string encoded_path(const gchar* uri) {
    std::string_view text = uri != nullptr ? uri : "";
    const auto authority = text.find("://");
    if (authority == std::string_view::npos) return "/";
    const auto path = text.find('/', authority + 3);
    if (path == std::string_view::npos) return "/";
    const auto end = text.find_first_of("?#", path);
    return std::string(text.substr(path, end == std::string_view::npos ? end : end - path));
  }

  GObjectPtr<WebKitURISchemeRequest> request_;
  std::optional<std::string> label_;
  std::string method_;
  std::string path_;
  HeaderList headers_;
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* registration = static_cast<Registration*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::optional<std::string> label;
  // The lookup happens here, while the view is at hand; the request object keeps just the text. A
  // request without a view still reaches the handler, with no label.
  if (view != nullptr) label = registration->lookup(view);
  registration->handler(std::make_unique<GtkSchemeRequest>(request, std::move(label)));
}

}  // namespace

void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler,
                     WebViewLabelLookup lookup) {
  auto* registration = new Registration{std::move(handler), std::move(lookup)};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), &on_request, registration,
      [](gpointer data) { delete static_cast<Registration*>(data); });
  // A page of an https origin may reach the scheme only if it counts as secure; otherwise
  // mixed-content blocking fails the request before it gets here.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Lets pages of other origins fetch from the scheme under the usual CORS rules.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vellico::platform::gtk
