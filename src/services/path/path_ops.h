// Path operations for the page, for either path style the shell runs with: POSIX paths on
// Linux, Windows paths (drive and UNC prefixes, `\` and `/` separators) on Windows. Pure
// functions over strings, so both styles are tested on any system.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/known_folder.h"

namespace vellico::services::path {

enum class Style { kPosix, kWindows };

// The numbers of the page's base directories.
enum class BaseDirectory {
  kAudio = 1,
  kCache,
  kConfig,
  kData,
  kLocalData,
  kDocument,
  kDownload,
  kPicture,
  kPublic,
  kVideo,
  kResource,
  kTemp,
  kAppConfig,
  kAppData,
  kAppLocalData,
  kAppCache,
  kAppLog,
  kDesktop,
  kExecutable,
  kFont,
  kHome,
  kRuntime,
  kTemplate,
};
inline constexpr int kFirstBaseDirectory = 1;
inline constexpr int kLastBaseDirectory = 23;

inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kNoBasename = "path does not have a basename";
inline constexpr std::string_view kUnknownPath = "unknown path";

[[nodiscard]] char separator(Style style);

// `.` and `..` resolved, separators made the style's own; a relative path stays relative (a
// `..` that climbs above its start is kept) and `..` at a root is dropped. A trailing separator
// is kept; an empty result is ".".
[[nodiscard]] std::string normalize(Style style, std::string_view path);
// The non-empty `paths` joined with the separator, then normalised ("." when all are empty).
[[nodiscard]] std::string join(Style style, const std::vector<std::string>& paths);
// `cwd` with each path appended in turn (an absolute one starts afresh), then normalised.
[[nodiscard]] std::string resolve(Style style, std::string_view cwd,
                                  const std::vector<std::string>& paths);
[[nodiscard]] bool is_absolute(Style style, std::string_view path);
[[nodiscard]] std::expected<std::string, std::string> dirname(Style style, std::string_view path);
[[nodiscard]] std::expected<std::string, std::string> extname(Style style, std::string_view path);
[[nodiscard]] std::expected<std::string, std::string> basename(Style style, std::string_view path,
                                                               std::optional<std::string_view> ext);

// `relative` under the executable's folder `base`, component by component: a root becomes
// "_root_", `..` becomes "_up_", `.` and a drive or UNC prefix are dropped. Nothing the page
// writes can climb out of `base`.
[[nodiscard]] std::string join_resource(Style style, std::string_view base,
                                        std::string_view relative);

// Windows' known folders, as the system reports them (nothing when it cannot).
using platform::windows::KnownFolder;
struct WindowsFolders {
  std::function<std::optional<std::string>(KnownFolder)> known;
  std::string temp;
  std::string executable_dir;
};

// The Linux locations: XDG base directories from the environment (with their defaults under
// HOME), the user directories of user-dirs.dirs, the temporary folder.
struct LinuxFolders {
  // An environment variable; nothing when unset or empty.
  std::function<std::optional<std::string>(std::string_view)> env;
  // A user directory by its user-dirs.dirs key ("XDG_MUSIC_DIR"); nothing when not configured.
  std::function<std::optional<std::string>(std::string_view)> user_dir;
  std::string temp;
  std::string executable_dir;
};

// The location of `directory`, with `path` appended when given; "unknown path" for a base
// directory without one.
[[nodiscard]] std::expected<std::string, std::string> resolve_directory(
    const WindowsFolders& folders, std::string_view identifier, BaseDirectory directory,
    std::optional<std::string_view> path);
[[nodiscard]] std::expected<std::string, std::string> resolve_directory(
    const LinuxFolders& folders, std::string_view identifier, BaseDirectory directory,
    std::optional<std::string_view> path);

}  // namespace vellico::services::path
