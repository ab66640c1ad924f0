// Replacing a file's contents so that a reader, or the next start, sees either the old text or
// the new one whole: never a truncated or half-written file, whatever point a save dies at.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace vellico::fetch {

// The system calls a replacement makes after the temporary file is open. Tests substitute
// failing ones to stop a save at each point.
struct FileCalls {
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;

  // The real calls.
  static FileCalls system();
};

// Writes `contents` to a new file beside `path` (created readable and writable by the user
// only), flushes it to disk and renames it over `path`, which POSIX makes atomic. On failure
// the temporary file is removed and `path` is untouched.
[[nodiscard]] std::expected<void, std::error_code> replace_file_atomically(
    const std::filesystem::path& path, std::string_view contents, const FileCalls& calls);

}  // namespace vellico::fetch
