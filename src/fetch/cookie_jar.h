// The process's one cookie jar: every fetch request reads and fills it, and it lives on in the
// cookie file of the user's local data folder.
//
// One lock guards the store; it is held while cookies are parsed, stored, selected or
// serialized, never while the file is written. Saves run on a thread that may block, one at a
// time: each writes the newest text, and a save that a newer one overtakes before it starts is
// skipped. The file is replaced atomically, so it always holds the whole text of one save.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "fetch/atomic_file.h"
#include "runtime/task.h"
#include "web/cookie/cookie_store.h"
#include "web/cookie/matching.h"
#include "web/url/url.h"

namespace vellico::fetch {

// The file's name inside the data folder.
inline constexpr std::string_view kCookieFileName = ".cookies";

struct CookieJarError {
  enum class Kind : std::uint8_t { kResolveFolder, kCreateFolder, kOpenFile };
  Kind kind;
  std::filesystem::path path;
  std::error_code error;
};

class CookieJar {
 public:
  struct Options {
    // The folder that holds the cookie file (platform::local_data_dir() in the application).
    std::filesystem::path folder;
    // The current time; the system clock when empty.
    std::function<web::cookie::Time()> clock;
    // Starts a task on a thread that may block; returns false when it cannot. The shared
    // runtime's blocking pool when empty.
    std::function<bool(runtime::Task)> spawn_blocking;
    // The calls that write the file; the system's when empty.
    std::optional<FileCalls> file_calls;
  };

  // Creates the folder (0700) and an empty cookie file (0600) when they are missing, and fills
  // the jar from the file. A file that is not UTF-8 JSON holding an array of cookie records
  // (an empty file included) gives an empty jar; expired cookies are dropped. Fails only when
  // the folder cannot be created or the file cannot be opened.
  [[nodiscard]] static std::expected<std::unique_ptr<CookieJar>, CookieJarError> load(
      Options options);

  // load() from the application's local data folder (platform::local_data_dir() of the process
  // environment), with the system clock, the shared runtime and the real file calls.
  [[nodiscard]] static std::expected<std::unique_ptr<CookieJar>, CookieJarError> load_for_app(
      std::string_view app_identifier);

  // Waits for the save under way, if any.
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Stores the cookies of a response's Set-Cookie values (RFC 6265 §5.3) and saves the jar. A
  // value longer than web::cookie::kMaxCookieBytes is ignored; the store's limits evict the
  // least recently used cookies.
  void take_in(std::span<const std::string> set_cookie_values, const web::cookie::Request& request);
  void take_in(std::span<const std::string> set_cookie_values, const web::url::Url& url) {
    take_in(set_cookie_values, web::cookie::make_request(url));
  }

  // The Cookie header value for a request, or no value when no cookie applies (§5.4). HttpOnly
  // cookies are included: every request this jar serves is an HTTP request. The cookies sent
  // become the most recently used. Their new access order is not saved: the file keeps the
  // records a restart needs, and a restart orders cookies by creation.
  [[nodiscard]] std::optional<std::string> cookie_header(const web::cookie::Request& request);
  [[nodiscard]] std::optional<std::string> cookie_header(const web::url::Url& url) {
    return cookie_header(web::cookie::make_request(url));
  }

  // Blocks until no save is pending or running.
  void wait_for_saves();

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  class Saver;

  CookieJar(Options options, std::filesystem::path file);

  Options options_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  web::cookie::CookieStore store_;
  // Numbers the serialized texts in the order they were made under the lock.
  std::uint64_t version_ = 0;
  std::shared_ptr<Saver> saver_;
};

}  // namespace vellico::fetch
