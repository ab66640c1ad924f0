/*
 * Runs one request hop after hop until a response is ready to hand over or something fails.
 * start() sends the first hop, the engine answers through on_head(), and decide_redirect() says
 * whether to loop back to send() or end in finish(). mutex_ guards what abort() shares with the
 * engine's callbacks: the done callback, the aborted flag, the current transfer and the request
 * count. The callback of a hop holds a shared_ptr to the chain, which keeps it alive while that
 * hop is under way.
 */
#include "fetch/redirect_chain.h"

#include <fmt/core.h>

#include <vector>

namespace vellico::fetch {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // std::tolower is undefined for negative values, so a char above 0x7f has to pass through
    // unsigned char first.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string client_error_message(const net::Error& error, const web::url::Url& url) {
  switch (error.kind) {
    case net::Error::Kind::kBuilder:
      return "builder error";
    case net::Error::Kind::kSend:
      return fmt::format("error sending request for url ({})", url.href());
    case net::Error::Kind::kBody:
    case net::Error::Kind::kAborted:
      return "error decoding response body";
  }
  return "error decoding response body";
}

std::shared_ptr<RedirectChain> RedirectChain::start(net::Engine& engine,
                                                    std::shared_ptr<CookieJar> jar,
                                                    PreparedRequest request, Done done) {
  auto chain =
      std::make_shared<RedirectChain>(engine, std::move(jar), std::move(request), std::move(done));
  // Sending waits until the shared_ptr exists: send() calls shared_from_this(), which would throw
  // inside the constructor.
  chain->send(chain->request_.first);
  return chain;
}

RedirectChain::RedirectChain(net::Engine& engine, std::shared_ptr<CookieJar> jar,
                             PreparedRequest request, Done done)
    : engine_(engine), jar_(std::move(jar)), request_(std::move(request)), done_(std::move(done)) {}

void RedirectChain::send(Hop hop) {
  net::TransferRequest request{
      .method = hop.method,
      .url = std::string(hop.url.href_without_fragment()),
      .headers = hop.headers,
      .body = hop.body,
      .connect_timeout = request_.connect_timeout,
      .proxy = request_.proxies.for_url(hop.url),
  };
  // RFC 6265 §5.4: the jar is the only source of the Cookie header (the page's is dropped).
  if (jar_) {
    // The cookie goes into this request's copy of the headers and not into hop.headers, so the
    // next hop asks the jar afresh instead of inheriting it.
    if (auto cookie = jar_->cookie_header(hop.url)) request.headers.emplace_back("cookie", *cookie);
  }
  std::lock_guard lock(mutex_);
  // Catches an abort() that came between two hops, when current_ was still the previous transfer.
  if (aborted_) return;
  ++urls_requested_;
  // The head callback needs the transfer it belongs to; it cannot run before start() returns
  // and `current_` is set, since it takes the same lock first.
  auto self = shared_from_this();
  auto transfer_slot = std::make_shared<std::shared_ptr<net::Transfer>>();
  current_ = engine_.start(std::move(request),
                           [self, hop = std::move(hop), transfer_slot](net::HeadResult head) {
                             std::shared_ptr<net::Transfer> transfer;
                             {
                               std::lock_guard relock(self->mutex_);
                               transfer = *transfer_slot;
                             }
                             self->on_head(hop, transfer, std::move(head));
                           });
  *transfer_slot = current_;
}

void RedirectChain::on_head(const Hop& hop, const std::shared_ptr<net::Transfer>& transfer,
                            net::HeadResult head) {
  if (!head) {
    if (head.error().kind == net::Error::Kind::kAborted) return;
    finish(std::unexpected(client_error_message(head.error(), hop.url)));
    return;
  }
  std::vector<std::string> set_cookie;
  std::optional<std::string_view> location;
  for (const auto& [name, value] : head->headers) {
    if (iequals(name, "set-cookie")) set_cookie.push_back(value);
    // This is a view into head->headers, so the redirect must be decided before the head is moved
    // out.
    if (!location && iequals(name, "location")) location = value;
  }
  // Stored before the decision, so that a cookie set by a redirect response is in the jar when the
  // next hop is sent.
  if (jar_ && !set_cookie.empty()) jar_->take_in(set_cookie, hop.url);

  std::size_t urls_requested = 0;
  {
    std::lock_guard lock(mutex_);
    if (aborted_) return;
    urls_requested = urls_requested_;
  }
  auto decision =
      decide_redirect(hop, head->status, location, urls_requested, request_.max_redirections);
  switch (decision.kind) {
    case RedirectDecision::Kind::kDeliver:
      finish(FinalResponse{.head = std::move(*head), .url = hop.url, .transfer = transfer});
      return;
    case RedirectDecision::Kind::kRefuse:
      transfer->abort();
      finish(std::unexpected(fmt::format("error following redirect for url ({})", hop.url.href())));
      return;
    case RedirectDecision::Kind::kFollow:
      transfer->abort();
      send(std::move(*decision.next));
      return;
  }
}

void RedirectChain::finish(std::expected<FinalResponse, std::string> outcome) {
  Done done;
  {
    std::lock_guard lock(mutex_);
    if (aborted_ || !done_) {
      // After an abort or an earlier outcome nobody will read this body, so its transfer is
      // stopped.
      if (outcome) outcome->transfer->abort();
      return;
    }
    done = std::move(done_);
    // A moved-from function is in an unspecified state; clearing it makes the !done_ test reliable
    // on a second call.
    done_ = nullptr;
  }
  // Called without the lock, so that done may call abort() without a deadlock.
  done(std::move(outcome));
}

void RedirectChain::abort() {
  std::shared_ptr<net::Transfer> current;
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    done_ = nullptr;
    current = current_;
  }
  // Outside the lock, because the head callback takes the same mutex.
  if (current) current->abort();
}

}  // namespace vellico::fetch
