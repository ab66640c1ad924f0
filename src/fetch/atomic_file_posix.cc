#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fetch/atomic_file.h"

namespace vellico::fetch {
namespace {

// errno as an error; never a "success" error when a substituted call did not set it.
std::error_code last_error() {
  return errno != 0 ? std::error_code(errno, std::generic_category())
                    : std::make_error_code(std::errc::io_error);
}

}  // namespace

FileCalls FileCalls::system() {
  return FileCalls{
      .write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      .fsync = [](int fd) { return ::fsync(fd); },
      .rename = [](const char* from, const char* to) { return std::rename(from, to); },
  };
}

std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& path,
                                                             std::string_view contents,
                                                             const FileCalls& calls) {
  // A fresh name per save (mkostemp creates it 0600 with O_EXCL), so two processes that save at
  // once never write into the same temporary file.
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());

  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  };

  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = calls.write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? last_error() : std::make_error_code(std::errc::io_error));
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename publishes it, or a crash right after the
  // rename can leave an empty file under the old name.
  if (calls.fsync(fd) != 0) return fail(last_error());
  if (::close(fd) != 0) {
    const std::error_code error = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (calls.rename(temp.c_str(), path.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  // Make the rename itself durable; a failure here loses nothing that was there before.
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace vellico::fetch
