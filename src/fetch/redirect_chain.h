// One fetch request on the engine: the first request and every redirect it is allowed to
// follow, with the cookie jar consulted before each hop is sent and fed with each hop's
// Set-Cookie fields. The outcome is the final response head with its transfer (body still to be
// read), or the page's message for the failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fetch/cookie_jar.h"
#include "fetch/request_policy.h"
#include "net/http_engine.h"

namespace vellico::fetch {

struct PreparedRequest {
  // The first hop: its URL without user info, its headers complete but for `cookie`.
  Hop first;
  std::optional<std::uint64_t> max_redirections;
  std::optional<std::chrono::milliseconds> connect_timeout;
  ProxyChoice proxies;
};

struct FinalResponse {
  net::Head head;
  web::url::Url url;
  std::shared_ptr<net::Transfer> transfer;
};

// "error sending request for url (…)" and the other client failures.
[[nodiscard]] std::string client_error_message(const net::Error& error, const web::url::Url& url);

class RedirectChain : public std::enable_shared_from_this<RedirectChain> {
 public:
  using Done = std::move_only_function<void(std::expected<FinalResponse, std::string>)>;

  // Sends the first hop. `done` runs once, on the engine thread, unless abort() comes first.
  [[nodiscard]] static std::shared_ptr<RedirectChain> start(net::Engine& engine,
                                                            std::shared_ptr<CookieJar> jar,
                                                            PreparedRequest request, Done done);

  // Stops the hop under way; `done` is not called afterwards.
  void abort();

  RedirectChain(net::Engine& engine, std::shared_ptr<CookieJar> jar, PreparedRequest request,
                Done done);

 private:
  void send(Hop hop);
  void on_head(const Hop& hop, const std::shared_ptr<net::Transfer>& transfer,
               net::HeadResult head);
  void finish(std::expected<FinalResponse, std::string> outcome);

  net::Engine& engine_;
  std::shared_ptr<CookieJar> jar_;
  PreparedRequest request_;
  std::mutex mutex_;
  Done done_;
  bool aborted_ = false;
  std::shared_ptr<net::Transfer> current_;
  std::size_t urls_requested_ = 0;
};

}  // namespace vellico::fetch
