// The `http` module: the page's fetch to servers on this machine and the private network,
// through the host, with the persistent cookie jar.
#pragma once

#include <memory>

#include "bridge/module.h"
#include "bridge/resources.h"
#include "fetch/cookie_jar.h"
#include "net/http_engine.h"
#include "runtime/task.h"

namespace vellico::fetch {

struct HttpModuleDeps {
  // Where the requests' resources live (the calling web view's table).
  std::shared_ptr<bridge::Resources> resources;
  // The engine every request goes through; it outlives the module.
  std::shared_ptr<net::Engine> engine;
  // The process's one cookie jar; null for none.
  std::shared_ptr<CookieJar> jar;
  // Runs command work off the dispatching thread; the shared runtime's task pool when empty.
  std::function<bool(runtime::Task)> spawn;
};

// The URL reported for every data: response: an http URL whose host can name no server
// (RFC 6761 §6.4).
inline constexpr std::string_view kDataResponseUrl = "http://data-url.invalid/";

// The module's description: fetch, fetch_send, fetch_read_body, fetch_cancel and
// fetch_cancel_body.
[[nodiscard]] std::shared_ptr<bridge::Module> make_http_module(HttpModuleDeps deps);

}  // namespace vellico::fetch
