/*
 * Runs HTTP transfers on one thread that drives a libcurl multi handle. Starting, resuming and
 * removing a transfer are queued as tasks and run between rounds of libcurl's work, because
 * libcurl's handles must not be used by two threads at once. Response lines build up a head for
 * the head callback. Body bytes go straight to a waiting read or else into a buffer, and a full
 * buffer pauses the transfer until the next read. The buffer, callbacks and outcome flags are
 * shared under one mutex per transfer, which is released before a callback runs because the
 * callback may call back into the transfer.
 */
#include "net/http_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "runtime/thread_name.h"

namespace vellico::net {

// Owned jointly by the Transfer, the queued tasks and, while the transfer runs, the driver's
// active_ map. libcurl holds only raw pointers to it, so it must outlive the easy handle.
struct Transfer::State {
  std::weak_ptr<Driver> driver;
  TransferRequest request;

  // Engine thread only.
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* proxy_headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  Head head;
  bool head_complete = false;

  // Shared with the threads that read and abort.
  std::mutex mutex;
  HeadCallback on_head;
  ChunkCallback reader;
  // Filled only while no reader waits, and a reader is stored only when this is empty, so bytes
  // reach the reader in order.
  std::string buffer;
  // Set by on_body when it refuses a piece; cleared by Driver::resume on the engine thread, not by
  // read().
  bool paused = false;
  bool ended = false;
  bool aborted = false;
  std::optional<Error> failed;
};

namespace {

using State = Transfer::State;

Error aborted_error() {
  return Error{Error::Kind::kAborted, "transfer aborted"};
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// RFC 9110 §5.6.3: optional whitespace is spaces and horizontal tabs.
std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const auto& h) { return iequals(h.first, name); });
}

// libcurl reads "Name:" as "remove the header" and "Name;" as "send it with an empty value".
curl_slist* append_header(curl_slist* list, const std::string& name, const std::string& value,
                          bool& ok) {
  const std::string line = value.empty() ? name + ";" : name + ": " + value;
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (next == nullptr) {
    // A failed append leaves the old list intact, so it is returned and release_easy can still
    // free it.
    ok = false;
    return list;
  }
  return next;
}

// The easy handle goes first because libcurl does not copy the header lists it was given. Nulling
// the pointers makes a second call harmless and tells resume() that the transfer is over.
void release_easy(State& state) {
  if (state.easy != nullptr) curl_easy_cleanup(state.easy);
  curl_slist_free_all(state.headers);
  curl_slist_free_all(state.proxy_headers);
  state.easy = nullptr;
  state.headers = nullptr;
  state.proxy_headers = nullptr;
}

// The status code of a status line "HTTP/1.1 200 OK" or "HTTP/2 200".
std::optional<int> status_of(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  // In "HTTP/1.1 200 OK" the space is at index 8, so the three characters from index 9 give 200.
  // An empty or non-numeric code yields nullopt.
  std::string_view code = line.substr(space + 1, 3);
  int status = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
  if (ec != std::errc{} || end != code.data() + code.size()) return std::nullopt;
  return status;
}

void deliver_head(State& state) {
  HeadCallback callback;
  {
    std::lock_guard lock(state.mutex);
    // abort() has already taken the callback and answered it.
    if (state.aborted) return;
    callback = std::move(state.on_head);
  }
  if (callback) callback(std::move(state.head));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<State*>(user);
  // Any other return value makes libcurl fail the transfer, so lines that are ignored return the
  // full length too.
  const size_t length = size * count;
  if (state.head_complete) return length;  // trailers of a chunked body
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Status 0 marks a code that could not be read; the blank line that ends the head then fills
    // it in from libcurl.
    state.head = Head{.status = status_of(line).value_or(0)};
    return length;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &code);
    if (state.head.status == 0) state.head.status = static_cast<int>(code);
    // Interim responses (RFC 9110 §15.2) precede the final one; 101 ends the exchange itself.
    if (state.head.status >= 100 && state.head.status < 200 && state.head.status != 101) {
      // After a 100 or 103 the head is emptied, so its fields do not mix with those of the
      // response that follows.
      state.head = Head{};
      return length;
    }
    state.head_complete = true;
    deliver_head(state);
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !state.head.headers.empty()) {
    // RFC 9112 §5.2: an obsolete line folding is replaced by a space.
    auto& value = state.head.headers.back().second;
    value += ' ';
    value += trim_ows(line);
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  state.head.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(trim_ows(line.substr(colon + 1))));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<State*>(user);
  const size_t length = size * count;
  std::unique_lock lock(state.mutex);
  // A short count makes libcurl end the transfer with a write error, so body bytes are refused
  // even before the queued remove() has run.
  if (state.aborted) return 0;
  if (state.reader) {
    auto reader = std::move(state.reader);
    // Nulled because a moved-from callback is in an unspecified state, and unlocked next because
    // the reader may ask for another chunk from inside its call.
    state.reader = nullptr;
    lock.unlock();
    reader(Chunk{.bytes = std::string(data, length)});
    return length;
  }
  // Tested before appending, so the buffer can pass the threshold by one piece: at 1,048,575 bytes
  // the next piece is still taken, at 1,048,576 it is refused.
  if (state.buffer.size() >= kPauseThreshold) {
    // libcurl keeps this piece and hands it over again once the transfer is resumed.
    state.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  state.buffer.append(data, length);
  return length;
}

}  // namespace

class Driver : public std::enable_shared_from_this<Driver> {
 public:
  explicit Driver(Engine::Options options) : options_(std::move(options)) {}

  bool init() {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) return false;
    // Started last because run() uses multi_ at once. If curl_multi_init failed, stop() finds
    // multi_ null and there is no thread to join.
    thread_ = std::thread([this] { run(); });
    return true;
  }

  ~Driver() { stop(); }

  // Ends the engine thread, aborting what is under way, and drops the tasks still queued.
  void stop() {
    std::vector<std::move_only_function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      // The destructor calls stop() again after Engine's destructor has; the flag turns that
      // second call into a no-op.
      if (stopping_) return;
      stopping_ = true;
    }
    if (multi_ == nullptr) return;
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard lock(mutex_);
      // With stopping_ set post() adds nothing more, and with the thread joined the multi handle
      // can be used from here.
      dropped.swap(queue_);
    }
    // Tasks posted before the stop still run, so a transfer that never began is answered too.
    stopped_ = true;
    for (auto& task : dropped) task();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  // Runs `task` on the engine thread; dropped once the engine stops.
  void post(std::move_only_function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      queue_.push_back(std::move(task));
    }
    // A wakeup sent before the engine thread reaches curl_multi_poll makes that poll return at
    // once, so the new task does not wait out kIdleWaitMs.
    curl_multi_wakeup(multi_);
  }

  void begin(std::shared_ptr<State> state) {
    if (stopped_) {
      finish_without_head(*state, aborted_error());
      return;
    }
    if (auto error = configure(*state)) {
      release_easy(*state);
      HeadCallback callback;
      {
        std::lock_guard lock(state->mutex);
        if (state->aborted) return;
        callback = std::move(state->on_head);
      }
      if (callback) callback(std::unexpected(std::move(*error)));
      return;
    }
    if (curl_multi_add_handle(multi_, state->easy) != CURLM_OK) {
      release_easy(*state);
      finish_without_head(*state, Error{Error::Kind::kBuilder, "curl_multi_add_handle failed"});
      return;
    }
    // std::move is only a cast here, so get() still sees the pointer. The stored shared_ptr keeps
    // the state alive while libcurl holds raw pointers to it.
    active_.emplace(state.get(), std::move(state));
  }

  void resume(State& state) {
    {
      std::lock_guard lock(state.mutex);
      // Two reads in quick succession can both post a resume, and the second finds paused already
      // false. The handle is null if the transfer ended while paused, for instance at its time
      // limit.
      if (!state.paused || state.easy == nullptr) return;
      state.paused = false;
    }
    // libcurl may call on_body from inside this call. The lock must be released by then, and
    // paused cleared beforehand, or a new pause set by on_body would be lost.
    curl_easy_pause(state.easy, CURLPAUSE_CONT);
  }

  void remove(State& state) {
    auto it = active_.find(&state);
    // A transfer that has finished, never started or was already removed is not in the map, and
    // has no handle left to release.
    if (it == active_.end()) return;
    auto held = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, held->easy);
    release_easy(*held);
  }

 private:
  void run() {
    runtime::set_current_thread_name("vellico-http");
    for (;;) {
      std::vector<std::move_only_function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // Swapped out so that tasks run without mutex_ held; a callback they reach may call
        // post(), which locks it.
        tasks.swap(queue_);
      }
      for (auto& task : tasks) task();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* user = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
        // done() removes the easy handle, which invalidates the message, so the result is passed
        // by value.
        done(*static_cast<State*>(user), message->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
    }
    // Stopping: every transfer still under way ends as aborted.
    auto active = std::move(active_);
    for (auto& [raw, state] : active) {
      curl_multi_remove_handle(multi_, state->easy);
      release_easy(*state);
      finish_without_head(*state, aborted_error());
    }
  }

  // Routes the outcome: a failure before the head goes to the head callback as kSend, a failure
  // after it goes to the reader as kBody, and success marks the end of the body.
  void done(State& state, CURLcode result) {
    auto it = active_.find(&state);
    if (it == active_.end()) return;
    // Keeps the state alive to the end of this method, since the map may have held the last
    // reference.
    auto held = std::move(it->second);
    active_.erase(it);
    const bool had_head = held->head_complete;
    std::string detail = held->error_text[0] != '\0' ? std::string(held->error_text)
                                                     : std::string(curl_easy_strerror(result));
    if (result == CURLE_OK && !had_head) {
      // A response that ended with its head (no blank line seen, as with some HTTP/2 ends).
      long code = 0;
      curl_easy_getinfo(held->easy, CURLINFO_RESPONSE_CODE, &code);
      held->head.status = static_cast<int>(code);
      held->head_complete = true;
      deliver_head(*held);
    }
    curl_multi_remove_handle(multi_, held->easy);
    release_easy(*held);
    if (!had_head && result != CURLE_OK) {
      finish_without_head(*held, Error{Error::Kind::kSend, std::move(detail)});
      return;
    }
    ChunkCallback reader;
    ChunkResult outcome = Chunk{.end = true};
    {
      std::lock_guard lock(held->mutex);
      if (held->aborted) return;
      if (result == CURLE_OK) {
        // The outcome is stored even when a reader is waiting, so that later reads get the same
        // answer.
        held->ended = true;
      } else {
        held->failed = Error{Error::Kind::kBody, std::move(detail)};
        outcome = std::unexpected(*held->failed);
      }
      reader = std::move(held->reader);
      held->reader = nullptr;
    }
    if (reader) reader(std::move(outcome));
  }

  // Also used when the engine stops after a head was delivered: a waiting reader then gets the
  // error, and later reads find it in failed once the buffer is drained.
  static void finish_without_head(State& state, Error error) {
    HeadCallback head;
    ChunkCallback reader;
    {
      std::lock_guard lock(state.mutex);
      head = std::move(state.on_head);
      reader = std::move(state.reader);
      state.on_head = nullptr;
      state.reader = nullptr;
      state.failed = error;
    }
    if (head) head(std::unexpected(error));
    if (reader) reader(std::unexpected(error));
  }

  std::optional<Error> configure(State& state) {
    // Stored in the state at once, so begin() can free it through release_easy when a later step
    // fails.
    state.easy = curl_easy_init();
    if (state.easy == nullptr) return Error{Error::Kind::kBuilder, "curl_easy_init failed"};
    CURL* easy = state.easy;
    const TransferRequest& request = state.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      if (curl_easy_setopt(easy, option, value) != CURLE_OK) ok = false;
    };
    set(CURLOPT_PRIVATE, static_cast<void*>(&state));
    set(CURLOPT_ERRORBUFFER, state.error_text);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are the caller's: each hop passes its policy (RFC 9110 §15.4) and cookies.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Bodies reach the caller as sent: no content decoding (the chunked framing is removed).
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // HTTP/2 only when TLS's ALPN offers it; plain http stays HTTP/1.1.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // One connection per transfer: nothing is shared between requests.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    // Left unset, or set to zero, the connect limit is libcurl's own default, whereas a zero total
    // time-out means no limit.
    if (request.connect_timeout) {
      set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    }
    if (request.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    if (!request.verify_peer) set(CURLOPT_SSL_VERIFYPEER, 0L);
    if (!request.verify_host) set(CURLOPT_SSL_VERIFYHOST, 0L);
    // With a root list given, the default CA file and directory are cleared so that only these
    // roots count. The blob is a local, but CURL_BLOB_COPY makes libcurl keep its own copy of the
    // data.
    if (options_.ca_roots_pem) {
      curl_blob blob{.data = const_cast<char*>(options_.ca_roots_pem->data()),
                     .len = options_.ca_roots_pem->size(),
                     .flags = CURL_BLOB_COPY};
      set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
      set(CURLOPT_CAINFO_BLOB, &blob);
      set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
    if (request.proxy) {
      set(CURLOPT_PROXY, request.proxy->url.c_str());
      if (!request.proxy->no_proxy.empty()) set(CURLOPT_NOPROXY, request.proxy->no_proxy.c_str());
      for (const auto& [name, value] : request.proxy->proxy_headers) {
        state.proxy_headers = append_header(state.proxy_headers, name, value, ok);
      }
      set(CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
      if (state.proxy_headers != nullptr) set(CURLOPT_PROXYHEADER, state.proxy_headers);
      // An https URL through an HTTP proxy opens a CONNECT tunnel first; the proxy's answer to
      // CONNECT would otherwise reach on_header and be taken for the server's response head.
      set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    } else {
      // The empty string turns libcurl's own reading of the environment off.
      set(CURLOPT_PROXY, "");
    }
    if (!ok) return Error{Error::Kind::kBuilder, state.error_text};

    // HEAD comes first, so a body given with it is not sent. For other methods the body makes
    // libcurl prepare a POST, and CUSTOMREQUEST then replaces the method name. The size is set
    // explicitly because the body may contain zero bytes. POSTFIELDS is not copied, so
    // request.body must stay unchanged while the transfer runs.
    if (request.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (request.body) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      set(CURLOPT_POSTFIELDS, request.body->data());
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    for (const auto& [name, value] : request.headers) {
      state.headers = append_header(state.headers, name, value, ok);
    }
    // libcurl's own headers that the caller did not ask for are suppressed.
    for (const char* own : {"Accept", "Expect", "Content-Type"}) {
      if (!has_header(request.headers, own)) {
        curl_slist* next = curl_slist_append(state.headers, (std::string(own) + ":").c_str());
        if (next == nullptr) ok = false;
        // On failure the old list is kept, so it is not leaked.
        state.headers = next != nullptr ? next : state.headers;
      }
    }
    set(CURLOPT_HTTPHEADER, state.headers);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
    if (!ok) return Error{Error::Kind::kBuilder, state.error_text};
    return std::nullopt;
  }

  // The longest the engine thread sleeps without a socket event or a posted task.
  static constexpr int kIdleWaitMs = 1000;

  Engine::Options options_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  // Guarded by mutex_, as is queue_. It never goes back to false.
  bool stopping_ = false;
  std::vector<std::move_only_function<void()>> queue_;
  // Set once the engine thread has ended; read by the tasks stop() runs itself.
  bool stopped_ = false;
  // Engine thread only: the transfers added to the multi handle.
  std::map<State*, std::shared_ptr<State>> active_;
};

// Answers from the first state that applies: a read already waiting, buffered bytes, abort,
// failure, end. Buffered bytes come before a failure, so data received ahead of a broken
// connection is still delivered. Otherwise the callback is stored for on_body, done() or abort()
// to take.
void Transfer::read(ChunkCallback callback) {
  std::unique_lock lock(state_->mutex);
  if (state_->reader) {
    lock.unlock();
    callback(std::unexpected(Error{Error::Kind::kAborted, "a read is already waiting"}));
    return;
  }
  const bool resume = state_->paused;
  auto post_resume = [&] {
    if (!resume) return;
    if (auto driver = state_->driver.lock()) {
      // The task holds a raw pointer because a shared_ptr in the driver's own queue would make the
      // driver keep itself alive.
      driver->post([raw = driver.get(), state = state_] { raw->resume(*state); });
    }
  };
  if (!state_->buffer.empty()) {
    Chunk chunk{.bytes = std::move(state_->buffer)};
    state_->buffer.clear();
    lock.unlock();
    post_resume();
    callback(std::move(chunk));
    return;
  }
  if (state_->aborted) {
    lock.unlock();
    callback(std::unexpected(aborted_error()));
    return;
  }
  if (state_->failed) {
    Error error = *state_->failed;
    lock.unlock();
    callback(std::unexpected(std::move(error)));
    return;
  }
  if (state_->ended) {
    lock.unlock();
    callback(Chunk{.end = true});
    return;
  }
  state_->reader = std::move(callback);
  lock.unlock();
  post_resume();
}

// Callable at any stage. Marking the state first stops further delivery, while the handle itself
// is removed by a task, since libcurl may be using it on the engine thread at this moment.
void Transfer::abort() {
  HeadCallback head;
  ChunkCallback reader;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->aborted) return;
    state_->aborted = true;
    head = std::move(state_->on_head);
    reader = std::move(state_->reader);
    state_->on_head = nullptr;
    state_->reader = nullptr;
    // Unread bytes are dropped, so the next read reports the abort and not leftover data.
    state_->buffer.clear();
    state_->buffer.shrink_to_fit();
  }
  if (auto driver = state_->driver.lock()) {
    driver->post([raw = driver.get(), state = state_] { raw->remove(*state); });
  }
  if (head) head(std::unexpected(aborted_error()));
  if (reader) reader(std::unexpected(aborted_error()));
}

std::expected<std::unique_ptr<Engine>, std::string> Engine::create(Options options) {
  // Runs once per process, even with concurrent callers; a failure is remembered and every later
  // create() fails too.
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialized) return std::unexpected("libcurl could not be initialized");
  auto driver = std::make_shared<Driver>(std::move(options));
  if (!driver->init()) return std::unexpected("curl_multi_init failed");
  return std::unique_ptr<Engine>(new Engine(std::move(driver)));
}

Engine::Engine(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {}

Engine::~Engine() {
  // Stopped explicitly because a Transfer may briefly hold the driver through its weak pointer, so
  // dropping driver_ need not destroy it here.
  driver_->stop();
}

// Setup happens later on the engine thread, so its errors arrive through on_head too, which may
// run before this function has returned.
std::shared_ptr<Transfer> Engine::start(TransferRequest request, HeadCallback on_head) {
  auto state = std::make_shared<State>();
  state->driver = driver_;
  state->request = std::move(request);
  state->on_head = std::move(on_head);
  auto transfer = std::make_shared<Transfer>(state);
  driver_->post([driver = driver_.get(), state] { driver->begin(state); });
  return transfer;
}

}  // namespace vellico::net
