// The engine's own limit for the bridge benchmark: the same GTK window and WebKit web view as
// the shell (same web context set-up, same window size), with a bare `ipc` scheme handler and
// a bare script-message handler that answer without the bridge: no request parsing, no key,
// no authorization, no JSON. The benchmark page drives it exactly as it drives the shell.
//
//   vellico-bench-baseline http://127.0.0.1:<port>/
//
// Scheme requests (POST ipc://localhost/<what>):
//   /echo        the request body back as application/json
//   /json/<n>    a prebuilt JSON text of about n bytes
//   /raw/<n>     n prebuilt bytes as application/octet-stream
//   /sink        reads the whole body, answers its length as text
//   /plugin...   an `invoke` in the shell's custom-protocol format, answered as the shell
//                answers one (the protocol baseline: see protocol_echo)
// Messages (first byte says what; the handler `bare` in the page's world, or the same handler
// behind the shell's hidden-world relay, reached through `window.ipc.postMessage`):
//   e<text>          evaluates window.__bareReply(<text>)
//   j<n> / r<n>      evaluates window.__bareBig(<prebuilt JSON.parse('...') / byte array>)
//   s<total>:<chunk> evaluates window.__bareChunk(<chunk>) total/chunk times in a row
//   {...}            a bridge message record in the shell's message-channel format, answered
//                    as the shell answers one (the protocol baseline: see protocol_record)
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bench/bridge/payloads.h"
#include "bridge/callback_script.h"
#include "platform/gtk/message_relay_gtk.h"

namespace {

constexpr std::string_view kBareHandler = "bare";

WebKitWebView* g_view = nullptr;
// What the protocol baseline read of a request, kept so the reads are not optimized away.
volatile std::size_t g_read_sink = 0;

// Prebuilt answers, made once per size and kept for the process.
struct Answers {
  std::map<std::size_t, GBytes*> json;
  std::map<std::size_t, GBytes*> raw;
  std::map<std::size_t, std::string> json_script;
  std::map<std::size_t, std::string> raw_script;

  GBytes* json_body(std::size_t n) {
    auto& slot = json[n];
    if (slot == nullptr) {
      auto* text = new std::string(vellico::bench::json_payload(n));
      slot = g_bytes_new_with_free_func(
          text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
          text);
    }
    return slot;
  }
  GBytes* raw_body(std::size_t n) {
    auto& slot = raw[n];
    if (slot == nullptr) {
      auto* bytes = new std::vector<std::uint8_t>(vellico::bench::raw_payload(n));
      slot = g_bytes_new_with_free_func(
          bytes->data(), bytes->size(),
          [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
    }
    return slot;
  }
  const std::string& big_json_script(std::size_t n) {
    auto& slot = json_script[n];
    if (slot.empty()) {
      slot = "window.__bareBig(" +
             vellico::bridge::callback_data_expression(vellico::bench::json_payload(n)) + ")";
    }
    return slot;
  }
  const std::string& big_raw_script(std::size_t n) {
    auto& slot = raw_script[n];
    if (slot.empty()) {
      slot = "window.__bareBig(" +
             vellico::bridge::bytes_as_json_array(vellico::bench::raw_payload(n)) + ")";
    }
    return slot;
  }
};
Answers g_answers;

void evaluate(std::string_view script) {
  webkit_web_view_evaluate_javascript(g_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::size_t number_at(std::string_view text) {
  return static_cast<std::size_t>(std::strtoull(std::string(text).c_str(), nullptr, 10));
}

// Reads the body into `out` (or only counts it when `out` is null); returns the byte count.
std::size_t read_body(WebKitURISchemeRequest* request, std::string* out) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return 0;
  static char buffer[64 * 1024];
  std::size_t total = 0;
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr)) break;
    if (out != nullptr) out->append(buffer, got);
    total += got;
    if (got < sizeof buffer) break;
  }
  g_object_unref(stream);
  return total;
}

// `protocol`: the answer carries the invoke protocol's status and headers, as the host's does.
void finish(WebKitURISchemeRequest* request, GBytes* body, const char* type,
            bool protocol = false) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  g_object_unref(stream);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  if (protocol) {
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Bridge-Response");
    soup_message_headers_append(headers, "Bridge-Response", "ok");
  }
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The request body back as JSON.
void echo(WebKitURISchemeRequest* request, bool protocol) {
  auto* text = new std::string;
  read_body(request, text);
  GBytes* body = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  finish(request, body, "application/json", protocol);
  g_bytes_unref(body);
}

// An `invoke` on the custom protocol, answered as the shell's host answers it but with no
// bridge behind: the request's method, address, web view and every header are read (as the
// host reads them), the body is echoed, and the answer carries the protocol's status and
// headers. The page's protocol sender and this handler together are what the protocol costs
// the engine on its own.
void protocol_echo(WebKitURISchemeRequest* request) {
  std::size_t read = std::strlen(webkit_uri_scheme_request_get_http_method(request)) +
                     std::strlen(webkit_uri_scheme_request_get_uri(request));
  if (webkit_uri_scheme_request_get_web_view(request) != nullptr) ++read;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) read += std::strlen(value);
  }
  g_read_sink = read;
  echo(request, true);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with("/plugin")) {
    protocol_echo(request);
  } else if (path.starts_with("/json/")) {
    finish(request, g_answers.json_body(number_at(path.substr(6))), "application/json");
  } else if (path.starts_with("/raw/")) {
    finish(request, g_answers.raw_body(number_at(path.substr(5))), "application/octet-stream");
  } else if (path == "/sink") {
    const std::string count = std::to_string(read_body(request, nullptr));
    GBytes* body = g_bytes_new(count.data(), count.size());
    finish(request, body, "text/plain");
    g_bytes_unref(body);
  } else {
    echo(request, false);
  }
}

// A bridge message record on the message channel, answered as the shell answers one but with
// no bridge behind: the record is parsed, its command, key and document are read (as the host
// reads them), and the payload goes back as the success callback's data in one call of the
// page's answer function, the shape of the host's answer script. The page's protocol sender and
// this handler together are what the message channel's protocol costs the engine on its own.
void protocol_record(std::string_view text) {
  const auto record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return;
  try {
    const auto& options = record.at("options");
    std::size_t read =
        record.at("cmd").get_ref<const std::string&>().size() +
        record.at("__BRIDGE_INVOKE_KEY__").get_ref<const std::string&>().size() +
        options.at("headers").at("bridge-document").get_ref<const std::string&>().size();
    if (options.at("customProtocolIpcBlocked").get<bool>()) ++read;
    g_read_sink = read;
    std::string script = "window.__bareCallbacks([\"bench-document\",";
    script.append(std::to_string(record.at("callback").get<std::uint32_t>())).push_back(',');
    script.append(record.at("payload").dump()).append("])");
    evaluate(script);
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "not a bridge message record: %s\n", e.what());
  }
}

void answer_message(std::string_view text) {
  if (text.empty()) return;
  if (text.front() == '{') {
    protocol_record(text);
    return;
  }
  const std::string_view rest = text.substr(1);
  switch (text.front()) {
    case 'e': {
      std::string script = "window.__bareReply(";
      script.append(rest);
      script.push_back(')');
      evaluate(script);
      break;
    }
    case 'j':
      evaluate(g_answers.big_json_script(number_at(rest)));
      break;
    case 'r':
      evaluate(g_answers.big_raw_script(number_at(rest)));
      break;
    case 's': {
      const std::size_t total = number_at(rest);
      const std::size_t chunk = number_at(rest.substr(rest.find(':') + 1));
      const std::string script = "window.__bareChunk(" + std::to_string(chunk) + ")";
      for (std::size_t sent = 0; sent < total; sent += chunk) evaluate(script);
      break;
    }
    default:
      break;
  }
}

std::string to_string(JSCValue* value) {
  gchar* chars = jsc_value_to_string(value);
  std::string text = chars != nullptr ? chars : "";
  g_free(chars);
  return text;
}

void on_bare_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  answer_message(to_string(webkit_javascript_result_get_js_value(result)));
}

// The relay hands over the document URL and the text; the bare handler ignores the URL.
void on_relayed_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  if (auto message = vellico::platform::gtk::relayed_message(result)) answer_message(message->text);
}

// The web context as the shell's host makes it: website data and persistent cookies in the XDG
// folders (the frontend's login must survive a restart, and keeping cookies on disk has a cost
// per request that the bare engine pays as well), and the web-content sandbox when bubblewrap
// is there.
WebKitWebContext* make_context() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  WebKitWebsiteDataManager* manager = nullptr;
  if (data_home != nullptr && cache_home != nullptr) {
    const std::string root = std::string(data_home) + "/vellico-bench-baseline";
    const std::string data = root + "/webview";
    const std::string cache = std::string(cache_home) + "/vellico-bench-baseline/webview";
    g_mkdir_with_parents(root.c_str(), 0700);
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), (data + "/cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const bool proxy_needed = bus != nullptr && bus[0] != '\0';
  if (access("/usr/bin/bwrap", X_OK) == 0 &&
      (!proxy_needed || access("/usr/bin/xdg-dbus-proxy", X_OK) == 0)) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <page URL, e.g. http://127.0.0.1:8080/>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = make_context();
  webkit_web_context_register_uri_scheme(context, "ipc", &on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, kBareHandler.data());
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_bare_message), nullptr);
  if (!vellico::platform::gtk::install_message_relay(content)) {
    std::fputs("cannot register the relay's message handler\n", stderr);
    return 1;
  }
  g_signal_connect(content, vellico::platform::gtk::kRelaySignal, G_CALLBACK(on_relayed_message),
                   nullptr);

  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(g_view, argv[1]);
  gtk_main();
  return 0;
}
