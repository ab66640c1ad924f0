#include "fetch/http_module.h"

#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <variant>

#include "bridge/args.h"
#include "fetch/redirect_chain.h"
#include "fetch/request_policy.h"
#include "fetch/system_proxy.h"
#include "runtime/runtime.h"
#include "web/data_url/data_url.h"
#include "web/http_status/http_status.h"
#include "web/json/reader.h"
#include "web/mime/mime_type.h"
#include "web/url/percent_encoding.h"

namespace vellico::fetch {
namespace {

using bridge::ResourceId;
using bridge::ResourceTable;

constexpr std::string_view kCanceled = "Request canceled";

// The one-shot abort signal of one request: fired once, heard by at most one listener.
class AbortSignal {
 public:
  void fire() {
    std::move_only_function<void()> listener;
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      fired_ = true;
      listener = std::move(listener_);
    }
    if (listener) listener();
  }
  [[nodiscard]] bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }
  // Runs `listener` when the signal fires; false, without keeping it, when it had already fired.
  bool listen(std::move_only_function<void()> listener) {
    {
      std::lock_guard lock(mutex_);
      if (!fired_) {
        listener_ = std::move(listener);
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  bool fired_ = false;
  std::move_only_function<void()> listener_;
};

// Closing the sender fires the signal: when the web view's table is discarded (the page
// navigated away or closed) with the request still waiting in fetch_send, the request is
// aborted rather than left running for a page that is gone. fetch_cancel and the end of
// fetch_send close it too, where firing is either the point or too late to matter.
struct AbortSender : bridge::Resource {
  explicit AbortSender(std::shared_ptr<AbortSignal> s) : signal(std::move(s)) {}
  void close() override { signal->fire(); }
  std::shared_ptr<AbortSignal> signal;
};

struct AbortRecveiver : bridge::Resource {
  explicit AbortRecveiver(std::shared_ptr<AbortSignal> s) : signal(std::move(s)) {}
  std::shared_ptr<AbortSignal> signal;
};

// A data: URL's response, finished when `fetch` prepares it.
struct DataResponse {
  std::string mime_type;
  std::string body;
};

using Prepared = std::variant<PreparedRequest, DataResponse>;

struct FetchRequest : bridge::Resource {
  explicit FetchRequest(Prepared prepared) : request(std::move(prepared)) {}
  Prepared request;
  ResourceId sender = 0;
  ResourceId receiver = 0;
};

// A received response whose body has not been read to its end.
class ResponseBody : public bridge::Resource {
 public:
  explicit ResponseBody(std::shared_ptr<net::Transfer> transfer) : transfer_(std::move(transfer)) {}
  explicit ResponseBody(std::string data) : data_(std::move(data)) {}

  // The next chunk: the body bytes since the last read, or the end.
  void read(net::ChunkCallback callback) {
    if (transfer_) return transfer_->read(std::move(callback));
    std::string bytes;
    {
      std::lock_guard lock(mutex_);
      bytes.swap(data_);
    }
    const bool end = bytes.empty();
    callback(net::Chunk{.bytes = std::move(bytes), .end = end});
  }

  // Dropping the response drops the connection's unread rest.
  void close() override {
    if (transfer_) transfer_->abort();
  }

 private:
  std::shared_ptr<net::Transfer> transfer_;
  std::mutex mutex_;
  std::string data_;
};

struct Shared {
  HttpModuleDeps deps;

  [[nodiscard]] std::shared_ptr<ResourceTable> table(const bridge::Invocation& inv) const {
    return deps.resources->webview(inv.caller.webview_label);
  }
  void spawn(bridge::Resolver resolver, runtime::Task task) const {
    if (!deps.spawn(std::move(task))) resolver.reject("the runtime is shutting down");
  }
};

// Each byte is the character of the same code (ISO-8859-1), written as UTF-8.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `ResponseHead`: status, statusText, headers (grouped by lower-case name in the order of first
// appearance), url, rid.
nlohmann::ordered_json response_head(int status, const net::HeaderList& received,
                                     std::string_view url, ResourceId rid) {
  std::vector<std::pair<std::string, std::string>> lowered;
  lowered.reserve(received.size());
  for (const auto& [name, value] : received) {
    lowered.emplace_back(latin1_to_utf8(ascii_lower(name)), latin1_to_utf8(value));
  }
  auto headers = nlohmann::ordered_json::array();
  std::vector<bool> taken(lowered.size(), false);
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t j = i; j < lowered.size(); ++j) {
      if (!taken[j] && lowered[j].first == lowered[i].first) {
        taken[j] = true;
        headers.push_back({lowered[j].first, lowered[j].second});
      }
    }
  }
  nlohmann::ordered_json head;
  head["status"] = status;
  head["statusText"] =
      std::string(web::http_status::reason_phrase(static_cast<std::uint16_t>(status)));
  head["headers"] = std::move(headers);
  head["url"] = std::string(url);
  head["rid"] = rid;
  return head;
}

// The request body: raw bytes, or a JSON array of byte values.
std::expected<std::optional<std::string>, std::string> request_body(const bridge::Body& body) {
  std::string bytes;
  if (const auto* raw = std::get_if<bridge::Bytes>(&body)) {
    bytes.assign(raw->begin(), raw->end());
  } else {
    const auto& value = std::get<nlohmann::json>(body);
    if (!value.is_array()) {
      return std::unexpected(json_type_error(value, "a sequence"));
    }
    bytes.reserve(value.size());
    for (const auto& element : value) {
      const bool byte = (element.is_number_unsigned() || element.is_number_integer()) &&
                        element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255;
      if (!byte) {
        return std::unexpected(fmt::format("invalid value: {} {}, expected u8", element.type_name(),
                                           web::json::describe_for_error(element)));
      }
      bytes += static_cast<char>(element.get<std::int64_t>());
    }
  }
  if (bytes.empty()) return std::nullopt;  // zero bytes count as no body
  return bytes;
}

// The fetch scope of the request: its grants' entries, then the module's.
std::expected<FetchScope, std::string> request_scope(const bridge::Invocation& inv) {
  using Pattern = web::urlpattern::UrlPattern;
  auto commands = bridge::command_scope<Pattern>(inv.scopes.get(), FetchScope::compile_entry);
  if (!commands) return std::unexpected(std::move(commands.error()));
  auto module = bridge::module_scope<Pattern>(inv.scopes.get(), FetchScope::compile_entry);
  if (!module) return std::unexpected(std::move(module.error()));
  commands->allow.insert(commands->allow.end(), module->allow.begin(), module->allow.end());
  commands->deny.insert(commands->deny.end(), module->deny.begin(), module->deny.end());
  return FetchScope(std::move(commands->allow), std::move(commands->deny));
}

// `fetch` steps 1 to 9.
std::expected<Prepared, std::string> prepare(const bridge::Invocation& inv) {
  const auto header = inv.headers.find("client-config");
  if (!header) return std::unexpected(std::string("missing client-config header"));
  auto config = parse_client_config(web::url::percent_decode(*header));
  if (!config) return std::unexpected(std::move(config.error()));
  auto body = request_body(inv.body);
  if (!body) return std::unexpected(std::move(body.error()));
  if (!is_method_token(config->method)) return std::unexpected(std::string("invalid HTTP method"));
  auto headers = page_headers(config->headers);
  if (!headers) return std::unexpected(std::move(headers.error()));

  auto url = web::url::parse(config->url);
  if (!url) return std::unexpected(std::string(web::url::to_string(url.error())));
  const std::string_view scheme = url->scheme();
  if (scheme == "data") {
    auto data = web::data_url::process(*url);
    if (!data) {
      return std::unexpected(std::string(data.error() == web::data_url::ProcessError::kInvalidBase64
                                             ? "failed to decode data url into bytes"
                                             : "failed to process data url"));
    }
    return DataResponse{.mime_type = web::mime::serialize(data->mime_type),
                        .body = std::string(data->body.begin(), data->body.end())};
  }
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(fmt::format("scheme {} not supported", scheme));
  }

  auto scope = request_scope(inv);
  if (!scope || !scope->allows(*url)) {
    return std::unexpected(fmt::format("url not allowed on the configured scope: {}", url->href()));
  }
  if (config->has_danger) {
    return std::unexpected(std::string("dangerous settings used but are not enabled"));
  }

  // The page's proxies replace the system's entirely.
  ProxyChoice proxies;
  if (config->proxy) {
    auto chosen = choose_proxies(*config->proxy);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    proxies = std::move(*chosen);
  } else {
    proxies = proxies_from_environment([](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    });
  }
  auto credentials = take_credentials(std::move(*url));
  const bool page_authorization =
      std::ranges::any_of(*headers, [](const auto& h) { return h.first == "authorization"; });
  net::HeaderList sent;
  // The page's own authorization replaces the one from the URL.
  if (credentials.authorization && !page_authorization) {
    sent.emplace_back("authorization", std::move(*credentials.authorization));
  }
  auto with_defaults = with_default_headers(
      std::move(*headers),
      {.method = config->method,
       .has_body = body->has_value(),
       .origin =
           inv.page_origin ? std::optional(origin_header_value(*inv.page_origin)) : std::nullopt});
  sent.insert(sent.end(), with_defaults.begin(), with_defaults.end());

  PreparedRequest prepared{
      .first = Hop{.method = config->method,
                   .url = std::move(credentials.url),
                   .headers = std::move(sent),
                   .body = std::move(*body)},
      .max_redirections = config->max_redirections,
      .proxies = std::move(proxies),
  };
  if (config->connect_timeout_ms) {
    prepared.connect_timeout = std::chrono::milliseconds(*config->connect_timeout_ms);
  }
  return prepared;
}

template <class T>
struct Found {
  std::shared_ptr<ResourceTable> table;
  ResourceId rid = 0;
  std::shared_ptr<T> resource;
};

// The resource of type T that the argument `rid` names in the caller's table; otherwise the
// command is answered with the argument error or the resource-table error.
template <class T>
std::optional<Found<T>> find_or_reject(const Shared& shared, const bridge::Invocation& inv) {
  auto rid = bridge::Args(inv).required<ResourceId>("rid");
  if (!rid) {
    inv.resolver.reject(rid.error());
    return std::nullopt;
  }
  auto table = shared.table(inv);
  auto resource = table->get<T>(*rid);
  if (!resource) {
    inv.resolver.reject(resource.error());
    return std::nullopt;
  }
  return Found<T>{std::move(table), *rid, std::move(*resource)};
}

void fetch(const std::shared_ptr<Shared>& shared, bridge::Invocation inv) {
  auto resolver = inv.resolver;
  shared->spawn(resolver, [shared, inv = std::move(inv)] {
    auto prepared = prepare(inv);
    if (!prepared) return inv.resolver.reject(prepared.error());
    auto table = shared->table(inv);
    auto signal = std::make_shared<AbortSignal>();
    auto request = std::make_shared<FetchRequest>(std::move(*prepared));
    request->sender = table->add(std::make_shared<AbortSender>(signal));
    request->receiver = table->add(std::make_shared<AbortRecveiver>(signal));
    inv.resolver.resolve(table->add(std::move(request)));
  });
}

// Takes the resource `rid` of type T out of `table`; of callers racing for it, one gets it.
template <class T>
std::expected<std::shared_ptr<T>, std::string> take(ResourceTable& table, ResourceId rid) {
  auto resource = table.get<T>(rid);
  if (!resource || !table.close(rid)) {
    return std::unexpected(bridge::invalid_resource_message(rid));
  }
  return std::move(*resource);
}

// Decides once between the response head and the abort signal.
struct Race {
  std::atomic<bool> decided = false;
  bool win() { return !decided.exchange(true); }
};

void fetch_send(const std::shared_ptr<Shared>& shared, bridge::Invocation inv) {
  auto resolver = inv.resolver;
  shared->spawn(resolver, [shared, inv = std::move(inv)] {
    auto found = find_or_reject<FetchRequest>(*shared, inv);
    if (!found) return;
    auto& [table, rid, request] = *found;
    // Taking the receiver out is what lets only one fetch_send run the request.
    auto receiver = take<AbortRecveiver>(*table, request->receiver);
    if (!receiver) return inv.resolver.reject(receiver.error());
    // After fetch_send, none of the request's three resources is left.
    auto finish = [table, rid, sender = request->sender] {
      table->close(sender);
      table->close(rid);
    };
    auto signal = (*receiver)->signal;
    auto race = std::make_shared<Race>();
    auto canceled = [race, finish, resolver = inv.resolver] {
      if (!race->win()) return false;
      finish();
      resolver.reject(kCanceled);
      return true;
    };

    if (auto* data = std::get_if<DataResponse>(&request->request)) {
      if (signal->fired()) {
        canceled();
        return;
      }
      race->win();
      finish();
      const ResourceId body = table->add(std::make_shared<ResponseBody>(std::move(data->body)));
      net::HeaderList headers{{"content-type", data->mime_type}};
      return inv.resolver.resolve_json_text(
          response_head(200, headers, kDataResponseUrl, body).dump());
    }

    auto prepared = std::get<PreparedRequest>(std::move(request->request));
    auto on_response = [race, finish, table,
                        resolver = inv.resolver](std::expected<FinalResponse, std::string> result) {
      if (!race->win()) {
        if (result) result->transfer->abort();
        return;
      }
      finish();
      if (!result) return resolver.reject(result.error());
      const ResourceId body = table->add(std::make_shared<ResponseBody>(result->transfer));
      resolver.resolve_json_text(
          response_head(result->head.status, result->head.headers, result->url.href(), body)
              .dump());
    };
    // The signal may fire before the chain exists: the holder remembers it.
    struct ChainHolder {
      std::mutex mutex;
      std::shared_ptr<RedirectChain> chain;
      bool aborted = false;
    };
    auto holder = std::make_shared<ChainHolder>();
    const bool listening = signal->listen([canceled, holder] {
      if (!canceled()) return;
      std::shared_ptr<RedirectChain> chain;
      {
        std::lock_guard lock(holder->mutex);
        holder->aborted = true;
        chain = holder->chain;
      }
      if (chain) chain->abort();
    });
    // Canceled before the send: nothing goes on the wire.
    if (!listening) {
      canceled();
      return;
    }
    std::lock_guard lock(holder->mutex);
    if (holder->aborted) return;
    holder->chain = RedirectChain::start(*shared->deps.engine, shared->deps.jar,
                                         std::move(prepared), std::move(on_response));
  });
}

void fetch_cancel(const std::shared_ptr<Shared>& shared, bridge::Invocation inv) {
  // Synchronous, on the dispatching thread.
  auto found = find_or_reject<FetchRequest>(*shared, inv);
  if (!found) return;
  // Taking the sender out of the table closes it, which fires the signal.
  auto sender = take<AbortSender>(*found->table, found->resource->sender);
  if (!sender) return inv.resolver.reject(sender.error());
  inv.resolver.resolve(nullptr);
}

void fetch_read_body(const std::shared_ptr<Shared>& shared, bridge::Invocation inv) {
  auto resolver = inv.resolver;
  shared->spawn(resolver, [shared, inv = std::move(inv)] {
    auto found = find_or_reject<ResponseBody>(*shared, inv);
    if (!found) return;
    found->resource->read(
        [table = found->table, rid = found->rid, resolver = inv.resolver](net::ChunkResult chunk) {
          if (!chunk) return resolver.reject("error decoding response body");
          if (chunk->end) {
            table->close(rid);
            return resolver.resolve_bytes(bridge::Bytes{1});
          }
          bridge::Bytes bytes;
          bytes.reserve(chunk->bytes.size() + 1);
          bytes.assign(chunk->bytes.begin(), chunk->bytes.end());
          bytes.push_back(0);
          resolver.resolve_bytes(std::move(bytes));
        });
  });
}

void fetch_cancel_body(const std::shared_ptr<Shared>& shared, bridge::Invocation inv) {
  auto resolver = inv.resolver;
  shared->spawn(resolver, [shared, inv = std::move(inv)] {
    auto found = find_or_reject<ResponseBody>(*shared, inv);
    if (!found) return;
    if (!found->table->close(found->rid)) {
      return inv.resolver.reject(bridge::invalid_resource_message(found->rid));
    }
    inv.resolver.resolve(nullptr);
  });
}

}  // namespace

std::shared_ptr<bridge::Module> make_http_module(HttpModuleDeps deps) {
  if (!deps.spawn) {
    deps.spawn = [](runtime::Task task) {
      return runtime::Runtime::shared().tasks().spawn(std::move(task));
    };
  }
  auto shared = std::make_shared<Shared>(Shared{.deps = std::move(deps)});
  auto bind = [shared](void (*handler)(const std::shared_ptr<Shared>&, bridge::Invocation)) {
    return [shared, handler](bridge::Invocation inv) { handler(shared, std::move(inv)); };
  };
  bridge::CommandModule::Table commands;
  commands.emplace("fetch", bind(&fetch));
  commands.emplace("fetch_send", bind(&fetch_send));
  commands.emplace("fetch_cancel", bind(&fetch_cancel));
  commands.emplace("fetch_read_body", bind(&fetch_read_body));
  commands.emplace("fetch_cancel_body", bind(&fetch_cancel_body));
  return std::make_shared<bridge::CommandModule>("http", std::move(commands));
}

}  // namespace vellico::fetch
