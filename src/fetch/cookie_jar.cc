#include "fetch/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fetch/cookie_file.h"
#include "platform/system.h"
#include "runtime/runtime.h"

namespace vellico::fetch {

// Writes the jar's texts to the file, one writer at a time. A text handed in while a write
// runs waits as the pending one; a newer text replaces it unwritten, so the file only ever
// moves forward to the newest state.
class CookieJar::Saver : public std::enable_shared_from_this<Saver> {
 public:
  Saver(std::filesystem::path file, FileCalls calls, std::function<bool(runtime::Task)> spawn)
      : file_(std::move(file)), calls_(std::move(calls)), spawn_(std::move(spawn)) {}

  void submit(std::uint64_t version, std::string text) {
    std::unique_lock lock(mutex_);
    // Texts are made in version order under the jar's lock but may arrive here out of order.
    if (version <= newest_) return;
    newest_ = version;
    pending_ = std::move(text);
    if (writing_) return;
    writing_ = true;
    lock.unlock();
    // Without a pool (shutting down), write on this thread rather than lose the change.
    if (!spawn_([self = shared_from_this()] { self->drain(); })) drain();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !writing_; });
  }

 private:
  void drain() {
    std::unique_lock lock(mutex_);
    while (pending_) {
      std::string text = std::move(*pending_);
      pending_.reset();
      lock.unlock();
      // A failed save is dropped: the previous file stays whole and the jar in memory is
      // unaffected; the next change saves again.
      (void)replace_file_atomically(file_, text, calls_);
      lock.lock();
    }
    writing_ = false;
    idle_.notify_all();
  }

  const std::filesystem::path file_;
  const FileCalls calls_;
  const std::function<bool(runtime::Task)> spawn_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::optional<std::string> pending_;
  std::uint64_t newest_ = 0;
  bool writing_ = false;
};

namespace {

web::cookie::Time system_now() {
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// The file's bytes, creating it empty (0600) when it is missing. An existing file must be a
// regular file of this user's (a symbolic link is not followed); it is made 0600 if it is not.
std::expected<std::string, std::error_code> read_or_create(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO in its place must not hang start-up before it is refused below.
  const int fd =
      ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const auto fail = [fd](std::error_code error) {
    ::close(fd);
    return std::unexpected(error);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(std::error_code(errno, std::generic_category()));
  if (!S_ISREG(info.st_mode)) {
    return fail(std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                           : std::errc::invalid_argument));
  }
  if (info.st_uid != ::geteuid()) {
    return fail(std::make_error_code(std::errc::operation_not_permitted));
  }
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    return fail(std::error_code(errno, std::generic_category()));
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::error_code error(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

CookieJar::CookieJar(Options options, std::filesystem::path file)
    : options_(std::move(options)), file_(std::move(file)) {
  if (!options_.clock) options_.clock = system_now;
  if (!options_.spawn_blocking) {
    options_.spawn_blocking = [](runtime::Task task) {
      return runtime::Runtime::shared().blocking().spawn(std::move(task));
    };
  }
  saver_ = std::make_shared<Saver>(file_, options_.file_calls.value_or(FileCalls::system()),
                                   options_.spawn_blocking);
}

CookieJar::~CookieJar() {
  saver_->wait_idle();
}

std::expected<std::unique_ptr<CookieJar>, CookieJarError> CookieJar::load(Options options) {
  // 1. Resolve the folder; create it and any missing parents.
  if (auto made = platform::create_private_dir(options.folder); !made) {
    return std::unexpected(
        CookieJarError{CookieJarError::Kind::kCreateFolder, made.error().path, made.error().error});
  }
  // 2. Open the file, creating it empty if absent.
  std::filesystem::path file = options.folder / kCookieFileName;
  auto text = read_or_create(file);
  if (!text) {
    return std::unexpected(CookieJarError{CookieJarError::Kind::kOpenFile, file, text.error()});
  }

  std::unique_ptr<CookieJar> jar(new CookieJar(std::move(options), std::move(file)));
  // 3.-4. Parse the records, dropping expired ones; text that is not a valid array of cookie
  //       records (an empty file included) leaves the jar empty.
  const web::cookie::Time now = jar->options_.clock();
  if (auto cookies = parse_cookie_file(*text, now)) {
    for (web::cookie::Cookie& cookie : *cookies) jar->store_.restore(std::move(cookie), now);
  }
  return jar;
}

std::expected<std::unique_ptr<CookieJar>, CookieJarError> CookieJar::load_for_app(
    std::string_view app_identifier) {
  auto folder = platform::local_data_dir(app_identifier);
  if (!folder) {
    return std::unexpected(
        CookieJarError{CookieJarError::Kind::kResolveFolder, {}, folder.error()});
  }
  Options options;
  options.folder = std::move(*folder);
  return load(std::move(options));
}

void CookieJar::take_in(std::span<const std::string> set_cookie_values,
                        const web::cookie::Request& request) {
  if (set_cookie_values.empty()) return;
  std::string text;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    const web::cookie::Time now = options_.clock();
    for (const std::string& value : set_cookie_values) store_.store(value, request, now);
    store_.remove_expired(now);
    text = serialize_cookie_file(store_, now);
    version = ++version_;
  }
  // Off the lock: the write itself happens on a blocking thread.
  saver_->submit(version, std::move(text));
}

std::optional<std::string> CookieJar::cookie_header(const web::cookie::Request& request) {
  std::lock_guard lock(mutex_);
  return store_.cookie_header(request, options_.clock());
}

void CookieJar::wait_for_saves() {
  saver_->wait_idle();
}

}  // namespace vellico::fetch
