// The cost of the message channel's relay: message round trips per second between a page and
// the host, (a) through a message handler in the page's own script world, and (b) through the
// `window.ipc` shim, the private hop and the relay in the hidden world, with the handler
// registered only there. The host answers every message by evaluating a script in the page,
// as the bridge does; the page sends the next message when the answer arrives.
//
//   xvfb-run -a build/release/bench/bench_relay [round trips per run] [runs]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/message_relay_gtk.h"

namespace {

using Clock = std::chrono::steady_clock;

// A record of the size an ordinary invocation makes.
constexpr const char* kPage = R"html(<!doctype html><script>
const record = JSON.stringify({ cmd: 'plugin:app|version', callback: 1234567890, error: 987654321,
  payload: { some: 'arguments', n: 42 }, options: { headers: {}, customProtocolIpcBlocked: true },
  __BRIDGE_INVOKE_KEY__: '01234567890123456789' });
const send = SEND;
window.pong = () => send(record);
send(record);
</script>)html";

struct Run {
  int wanted = 0;
  int received = 0;
  Clock::time_point start;
  double seconds = 0;
  WebKitWebView* view = nullptr;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->received++ == 0) run->start = Clock::now();
  if (run->received > run->wanted) {
    run->seconds = std::chrono::duration<double>(Clock::now() - run->start).count();
    gtk_main_quit();
    return;
  }
  webkit_web_view_evaluate_javascript(run->view, "window.pong()", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Round trips per second of one run.
double measure(WebKitWebContext* context, bool relay, int round_trips) {
  Run run{.wanted = round_trips};
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string page = kPage;
  std::string send;
  if (relay) {
    if (!vellico::platform::gtk::install_message_relay(content)) {
      std::fputs("cannot register the relay's message handler\n", stderr);
      std::exit(1);
    }
    g_signal_connect(content, vellico::platform::gtk::kRelaySignal, G_CALLBACK(on_message), &run);
    send = "(text) => window.ipc.postMessage(text)";
  } else {
    webkit_user_content_manager_register_script_message_handler(content, "direct");
    g_signal_connect(content, "script-message-received::direct", G_CALLBACK(on_message), &run);
    send = "(text) => window.webkit.messageHandlers.direct.postMessage(text)";
  }
  page.replace(page.find("SEND"), 4, send);

  run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(run.view, page.c_str(), "http://127.0.0.1/");
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(content);
  return run.seconds > 0 ? round_trips / run.seconds : 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int round_trips = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  std::vector<double> direct, relayed;
  for (int i = 0; i < runs; ++i) {
    direct.push_back(measure(context, false, round_trips));
    relayed.push_back(measure(context, true, round_trips));
  }
  const double d = median(direct), r = median(relayed);
  std::printf("round trips per run: %d, runs: %d (medians)\n", round_trips, runs);
  std::printf("handler in the page's world:     %8.0f round trips/s (%.1f us each)\n", d, 1e6 / d);
  std::printf("shim + relay in a hidden world:  %8.0f round trips/s (%.1f us each)\n", r, 1e6 / r);
  std::printf("relay cost per round trip:       %8.1f us\n", 1e6 / r - 1e6 / d);
  g_object_unref(context);
  return 0;
}
