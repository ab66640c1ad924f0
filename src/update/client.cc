/*
 * Runs the check for a newer version and the download of its installer as chains of engine
 * callbacks. A check asks one endpoint at a time, collects the body chunk by chunk, then parses it
 * and either finishes or goes on to the next endpoint. A download feeds its chunks to a signature
 * check, whose verdict becomes the result. Both are shared objects kept alive by their pending
 * callbacks, and both end in a finish() that drops the transfer and calls the caller back at most
 * once.
 */
#include "update/client.h"

#include <fmt/core.h>

#include <memory>
#include <mutex>

#include "update/signature_check.h"
#include "web/http_status/http_status.h"
#include "web/json/reader.h"

namespace vellico::update {
namespace {

// Ignores ASCII case whatever the locale, so "user-agent" equals "User-Agent". Adding 32 turns 'A'
// (65) into 'a' (97); bytes outside A to Z must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_header(const net::HeaderList& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (same_name(header.first, name)) return true;
  }
  return false;
}

// Gives the first match. The pointer leads into `headers`, so it must not be used after that list
// is gone or changed.
const std::string* find_header(const net::HeaderList& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (same_name(header.first, name)) return &header.second;
  }
  return nullptr;
}

bool is_2xx(int status) { return status >= 200 && status <= 299; }

Error transport_error(const std::string& url, const net::Error& error) {
  return Error(ErrorCode::kHttp,
               fmt::format("error sending request for url ({}): {}", url, error.detail));
}

// For a failure after the head has arrived; transport_error() covers those before it. Both carry
// kHttp and differ only in their text.
Error body_error(const std::string& url, const net::Error& error) {
  return Error(ErrorCode::kHttp,
               fmt::format("error decoding response body from url ({}): {}", url, error.detail));
}

// The transfer under way. The head can reach the engine's thread before start() has returned
// the transfer to its caller, so the callbacks take it from here, where it is stored under the
// same lock that start() holds.
class CurrentTransfer {
 public:
  void start(net::Engine& engine, net::TransferRequest request, net::HeadCallback on_head) {
    // Engine::start only queues the transfer: no callback runs inside it.
    std::lock_guard lock(mutex_);
    transfer_ = engine.start(std::move(request), std::move(on_head));
  }
  // Returns a shared copy, so the transfer stays alive for the caller even if reset() runs
  // meanwhile. The lock is released before the caller uses it, so a callback that ends in reset()
  // does not meet a mutex held here.
  [[nodiscard]] std::shared_ptr<net::Transfer> get() {
    std::lock_guard lock(mutex_);
    return transfer_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    transfer_.reset();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<net::Transfer> transfer_;
};

// One check: the endpoint loop of the updater, driven by the engine's callbacks.
class Check : public std::enable_shared_from_this<Check> {
 public:
  Check(net::Engine& engine, Updater updater, CheckDone done)
      : engine_(engine), updater_(std::move(updater)), done_(std::move(done)) {}

  // Starts the next request or, with no endpoint left, finishes with the last remembered error. If
  // the first endpoint cannot be reached and the second answers 500, the result is the first one's
  // transport error, because a bad status leaves `last_error_` alone. If both answer 500, it is
  // kNoValidRelease.
  void next_endpoint() {
    if (index_ == updater_.settings.endpoints.size()) {
      return finish(std::unexpected(last_error_.value_or(Error(ErrorCode::kNoValidRelease))));
    }
    auto url =
        build_request_url(updater_.settings.endpoints[index_++], updater_.endpoint_values());
    // An address that cannot be built ends the whole check; later endpoints are not tried.
    if (!url) return finish(std::unexpected(url.error()));
    url_ = std::string(url->href());
    body_.clear();
    auto request = update_request(url_, updater_.settings, updater_.request,
                                  updater_.current_version, "application/json");
    // The captured pointer keeps this object alive after check_for_update() has returned.
    // shared_from_this() needs an object already owned by a shared_ptr, so a Check must be made
    // with make_shared.
    transfer_.start(engine_, std::move(request),
                    [self = shared_from_this()](net::HeadResult head) {
                      self->on_head(std::move(head));
                    });
  }

 private:
  void on_head(net::HeadResult head) {
    if (!head) {
      // A client that cannot be built ends the check; a failed send tries the next endpoint.
      if (head.error().kind == net::Error::Kind::kBuilder) {
        return finish(std::unexpected(Error(ErrorCode::kHttp, head.error().detail)));
      }
      last_error_ = transport_error(url_, head.error());
      return next_endpoint();
    }
    if (!is_2xx(head->status)) {
      transfer_.get()->abort();
      return next_endpoint();
    }
    // 204 is within 2xx and passes the test above, so it has to be caught before the body is read
    // as a manifest.
    if (head->status == 204) {
      transfer_.get()->abort();
      return finish(std::nullopt);
    }
    read_body();
  }

  // Asks for a single chunk; the callback stores it and calls this again until the end marker
  // hands over to on_body(). A body that breaks off ends the check, unlike a failed send, which
  // moves on.
  void read_body() {
    transfer_.get()->read([self = shared_from_this()](net::ChunkResult chunk) {
      if (!chunk) return self->finish(std::unexpected(body_error(self->url_, chunk.error())));
      if (!chunk->end) {
        self->body_ += chunk->bytes;
        return self->read_body();
      }
      self->on_body();
    });
  }

  void on_body() {
    // Outside JSON: the bounded reading only.
    auto document = web::json::parse_ordered(body_);
    body_.clear();
    // Text that is not JSON ends the check, while JSON that does not read as a manifest is
    // remembered and the next endpoint is tried.
    if (!document) return finish(std::unexpected(Error(ErrorCode::kJson, document.error().message)));
    auto manifest = read_update_manifest(*document);
    if (!manifest) {
      last_error_ = manifest.error();
      return next_endpoint();
    }
    // The outcome is final even when it is an error: no further endpoint is asked once a manifest
    // has been read.
    finish(evaluate_manifest(updater_, *manifest));
  }

  void finish(CheckResult result) {
    transfer_.reset();
    // `done_` is emptied before the call runs, so a second finish() finds nothing to call.
    if (done_) std::exchange(done_, nullptr)(std::move(result));
  }

  net::Engine& engine_;
  Updater updater_;
  CheckDone done_;
  // The next endpoint to try, so already one past the request in flight.
  std::size_t index_ = 0;
  std::optional<Error> last_error_;
  std::string url_;
  std::string body_;
  CurrentTransfer transfer_;
};

// One download: the body kept by the signature check, which alone hands it on.
class Download : public std::enable_shared_from_this<Download> {
 public:
  Download(const UpdateRecord& record, DownloadCallbacks callbacks, DownloadDone done)
      : url_(record.download.url.href()),
        check_(record.settings.pubkey, record.download.signature),
        policy_{record.version, record.settings.require_signed_version},
        callbacks_(std::move(callbacks)),
        done_(std::move(done)) {}

  void start(net::Engine& engine, const UpdateRecord& record) {
    auto request = update_request(url_, record.settings, record.request, record.current_version,
                                  "application/octet-stream");
    transfer_.start(engine, std::move(request),
                    [self = shared_from_this()](net::HeadResult head) {
                      self->on_head(std::move(head));
                    });
  }

 private:
  // A download has a single address, so each failure here is final, with no fallback as in a
  // check.
  void on_head(net::HeadResult head) {
    if (!head) {
      if (head.error().kind == net::Error::Kind::kBuilder) {
        return finish(std::unexpected(Error(ErrorCode::kHttp, head.error().detail)));
      }
      return finish(std::unexpected(transport_error(url_, head.error())));
    }
    if (!is_2xx(head->status)) {
      transfer_.get()->abort();
      return finish(std::unexpected(Error(ErrorCode::kDownloadStatus,
                                          web::http_status::code_and_reason(
                                              static_cast<std::uint16_t>(head->status)))));
    }
    // The length serves only as the total passed to on_chunk. A missing or unreadable header
    // leaves it empty and the download goes on.
    if (const std::string* length = find_header(head->headers, "Content-Length")) {
      content_length_ = parse_content_length(*length);
    }
    read_body();
  }

  void read_body() {
    transfer_.get()->read([self = shared_from_this()](net::ChunkResult chunk) {
      if (!chunk) return self->finish(std::unexpected(body_error(self->url_, chunk.error())));
      if (chunk->end) return self->on_end();
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk->bytes.data());
      if (self->callbacks_.on_chunk) {
        self->callbacks_.on_chunk(chunk->bytes.size(), self->content_length_);
      }
      self->check_.update({bytes, chunk->bytes.size()});
      // The next chunk is asked for only after this one went into `check_`, so the signature check
      // receives the bytes in body order.
      self->read_body();
    });
  }

  void on_end() {
    if (callbacks_.on_finish) callbacks_.on_finish();
    finish(check_.finish(policy_));
  }

  void finish(DownloadResult result) {
    transfer_.reset();
    if (done_) std::exchange(done_, nullptr)(std::move(result));
  }

  std::string url_;
  SignatureCheck check_;
  SignedVersionPolicy policy_;
  DownloadCallbacks callbacks_;
  DownloadDone done_;
  std::optional<std::uint64_t> content_length_;
  CurrentTransfer transfer_;
};

}  // namespace

// With an empty endpoint list no request is made, and `done` runs inside this call with
// kNoValidRelease.
void check_for_update(net::Engine& engine, Updater updater, CheckDone done) {
  std::make_shared<Check>(engine, std::move(updater), std::move(done))->next_endpoint();
}

void download_update(net::Engine& engine, const UpdateRecord& record, DownloadCallbacks callbacks,
                     DownloadDone done) {
  std::make_shared<Download>(record, std::move(callbacks), std::move(done))->start(engine, record);
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (const char c : value) {
    // A space is 0x20 and falls below the range, so " 12" is refused rather than trimmed.
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `n` cannot wrap. With n = 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX and passes; for a digit 6 the limit drops to 1844674407370955160 and the
    // value is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::expected<void, Error> check_header(std::string_view name, std::string_view value) {
  constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  auto tchar = [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kTokenSymbols.find(c) != std::string_view::npos;
  };
  if (name.empty()) return std::unexpected(Error(ErrorCode::kInvalidHeaderName));
  for (const char c : name) {
    if (!tchar(c)) return std::unexpected(Error(ErrorCode::kInvalidHeaderName));
  }
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Refusing CR and LF keeps a value from starting another header line. The unsigned byte lets
    // 0x80 and above pass instead of comparing as negative numbers; an empty value passes too.
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      return std::unexpected(Error(ErrorCode::kInvalidHeaderValue));
    }
  }
  return {};
}

net::TransferRequest update_request(std::string url, const UpdaterSettings& settings,
                                    const RequestSettings& request, std::string_view app_version,
                                    std::string_view accept) {
  net::TransferRequest out{.method = "GET", .url = std::move(url)};
  // Copied before the defaults are considered, so a configured "user-agent" in any letter case
  // keeps the default one out.
  out.headers = request.headers;
  if (!has_header(out.headers, "User-Agent")) {
    out.headers.emplace_back("User-Agent", fmt::format("{}/{}", kUserAgentProduct, app_version));
  }
  if (!has_header(out.headers, "Accept")) out.headers.emplace_back("Accept", std::string(accept));
  if (request.timeout_ms) out.timeout = std::chrono::milliseconds(*request.timeout_ms);
  if (request.proxy) out.proxy = net::ProxySetting{.url = *request.proxy};
  // The settings say what to accept and the request says what to verify, hence the negation: with
  // both settings false, both TLS checks are on.
  out.verify_peer = !settings.dangerous_accept_invalid_certs;
  out.verify_host = !settings.dangerous_accept_invalid_hostnames;
  return out;
}

}  // namespace vellico::update
