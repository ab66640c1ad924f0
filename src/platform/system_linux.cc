// Per-user folders on Linux, after the XDG Base Directory Specification.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

namespace vellico::platform {
namespace {

// $<variable>/<id> when it holds an absolute path, otherwise $HOME/<fallback>/<id>.
// "If an implementation encounters a relative path in any of these variables it should
// consider the path invalid and ignore it." (XDG Base Directory Specification)
std::expected<std::filesystem::path, std::error_code> xdg_dir(const GetEnv& getenv,
                                                              const char* variable,
                                                              const char* fallback,
                                                              std::string_view app_identifier) {
  const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
  if (const char* dir = getenv(variable); absolute(dir)) {
    return std::filesystem::path(dir) / app_identifier;
  }
  if (const char* home = getenv("HOME"); absolute(home)) {
    return std::filesystem::path(home) / fallback / app_identifier;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

// Creates `folder` and its missing parents, each new one 0700. Existing folders, and symbolic
// links to folders, are taken as they are: these are the user's own folders, such as ~/.cache.
std::expected<void, std::error_code> create_missing_parents(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_missing_parents(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(last_error());
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

// Checks that `folder` is a real folder of this user (lstat: a symbolic link is refused, not
// followed) and sets its permissions to 0700. The folder is opened without following links and
// checked to be the one lstat saw, so a link swapped in between is not tightened instead.
std::expected<void, PrivateDirError> make_private(const std::filesystem::path& folder) {
  using Kind = PrivateDirError::Kind;
  const auto refuse = [&](Kind kind, std::error_code error) {
    return std::unexpected(PrivateDirError{kind, folder, error});
  };
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) return refuse(Kind::kCreate, last_error());
  if (S_ISLNK(seen.st_mode)) {
    return refuse(Kind::kSymbolicLink,
                  std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  if (!S_ISDIR(seen.st_mode)) {
    return refuse(Kind::kNotADirectory, std::make_error_code(std::errc::not_a_directory));
  }
  if (seen.st_uid != ::geteuid()) {
    return refuse(Kind::kNotOwned, std::make_error_code(std::errc::operation_not_permitted));
  }
  if ((seen.st_mode & 07777) == 0700) return {};

  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refuse(Kind::kTighten, last_error());
  struct stat opened {};
  std::expected<void, PrivateDirError> result;
  if (::fstat(fd, &opened) != 0) {
    result = refuse(Kind::kTighten, last_error());
  } else if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    result =
        refuse(Kind::kTighten, std::make_error_code(std::errc::resource_unavailable_try_again));
  } else if (::fchmod(fd, 0700) != 0) {
    result = refuse(Kind::kTighten, last_error());
  }
  ::close(fd);
  return result;
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> local_data_dir(
    std::string_view app_identifier, const GetEnv& getenv) {
  return xdg_dir(getenv, "XDG_DATA_HOME", ".local/share", app_identifier);
}

std::expected<std::filesystem::path, std::error_code> cache_dir(std::string_view app_identifier,
                                                                const GetEnv& getenv) {
  return xdg_dir(getenv, "XDG_CACHE_HOME", ".cache", app_identifier);
}

std::string PrivateDirError::message() const {
  const std::string where = path.string();
  switch (kind) {
    case Kind::kCreate:
      return fmt::format("cannot create the folder {}: {}", where, error.message());
    case Kind::kNotADirectory:
      return fmt::format("{} is not a folder", where);
    case Kind::kSymbolicLink:
      return fmt::format("{} is a symbolic link; the app keeps its data only in a real folder",
                         where);
    case Kind::kNotOwned:
      return fmt::format("the folder {} belongs to another user", where);
    case Kind::kTighten:
      return fmt::format("cannot make the folder {} private: {}", where, error.message());
  }
  return where;
}

std::expected<void, PrivateDirError> create_private_dir(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_missing_parents(parent); !made) {
      return std::unexpected(PrivateDirError{PrivateDirError::Kind::kCreate, parent, made.error()});
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(PrivateDirError{PrivateDirError::Kind::kCreate, folder, last_error()});
  }
  // A folder just made goes through the same steps: the umask may have taken bits off 0700.
  return make_private(folder);
}

}  // namespace vellico::platform
