/*
 * Does path arithmetic on strings without touching the file system, and maps base directories to
 * folders. split takes a path apart into prefix, root and components, and assemble puts such
 * pieces together again; join and resolve only concatenate text and leave the cleaning to
 * normalize. Both resolve_directory overloads go through locate, which finds the directory's rule
 * in a table for the system, gets the base folder through the caller's callbacks and appends the
 * caller's path. Functions that can have no answer return one of the header's fixed error texts.
 */
#include "services/path/path_ops.h"

#include <array>
#include <cctype>

namespace vellico::services::path {
namespace {

// A backslash separates only in the Windows style; under POSIX it is part of a name.
bool is_separator(Style style, char c) {
  return c == '/' || (style == Style::kWindows && c == '\\');
}

// A path taken apart: its Windows prefix ("C:", "\\server\share"), whether a root follows, and
// its components as written (`.` and `..` included, empty ones left out).
struct Parts {
  std::string prefix;
  // Tells a UNC prefix, which sets `root` as well, from a drive prefix, whose root is optional.
  bool unc = false;
  bool root = false;
  std::vector<std::string> components;
  // Kept apart because the components do not show it: `a/b` and `a/b/` have the same two.
  bool trailing_separator = false;
};

// In the Windows style `C:\a\\b\` gives prefix `C:`, a root, the components `a` and `b`, and a
// trailing separator. `C:a` has the same prefix but no root.
Parts split(Style style, std::string_view path) {
  Parts parts;
  std::size_t at = 0;
  if (style == Style::kWindows) {
    if (path.size() >= 2 && is_separator(style, path[0]) && is_separator(style, path[1])) {
      // \\server\share: both names belong to the prefix, which always has a root after it.
      std::size_t end = 2;
      // The first pass steps over the separator after the server so that the second can take the
      // share, and `end` then rests on the separator after it. For `\\srv\pub\x` it stops at 9,
      // which makes the prefix `\\srv\pub`. A path that ends early gives a shorter prefix.
      for (int names = 0; names < 2 && end <= path.size(); ++names) {
        while (end < path.size() && !is_separator(style, path[end])) ++end;
        if (names == 0 && end < path.size()) ++end;
      }
      std::string prefix(path.substr(0, end));
      // assemble copies the prefix unchanged, so slashes must be turned here for `//srv/pub` to
      // come out with the style's own separator.
      for (char& c : prefix) {
        if (c == '/') c = '\\';
      }
      parts.prefix = std::move(prefix);
      parts.unc = true;
      parts.root = true;
      at = end;
    } else if (path.size() >= 2 && path[1] == ':' &&
               std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
      parts.prefix = std::string(path.substr(0, 2));
      at = 2;
    }
  }
  // Only the character right after the prefix decides: `C:\a` is rooted, `C:a` is not. A UNC path
  // is rooted already and stays so.
  if (at < path.size() && is_separator(style, path[at])) parts.root = true;
  while (at < path.size()) {
    while (at < path.size() && is_separator(style, path[at])) ++at;
    const std::size_t start = at;
    while (at < path.size() && !is_separator(style, path[at])) ++at;
    // A run of separators counts as one, and this test keeps a run at the end from adding an empty
    // component.
    if (at > start) parts.components.emplace_back(path.substr(start, at - start));
  }
  // Also true for a path that is only a root, so users of it must check for components before
  // adding a separator.
  parts.trailing_separator = !path.empty() && is_separator(style, path.back());
  return parts;
}

// Takes the components apart from `parts`, so a caller can pass a shortened list and keep the
// prefix and root. With none of the three the result is empty, which normalize and dirname turn
// into ".".
std::string assemble(Style style, const Parts& parts, const std::vector<std::string>& components) {
  const char sep = separator(style);
  std::string out = parts.prefix;
  if (parts.root) out += sep;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += sep;
    out += components[i];
  }
  return out;
}

// The components without `.`, for the questions about the last one.
std::vector<std::string> named_components(const Parts& parts) {
  std::vector<std::string> named;
  for (const auto& c : parts.components) {
    // `..` is kept, because basename has to see it in order to refuse it.
    if (c != ".") named.push_back(c);
  }
  return named;
}

}  // namespace

char separator(Style style) {
  return style == Style::kWindows ? '\\' : '/';
}

// `kept` works as a stack: a name is pushed and `..` pops the last one. `/a/./b/../c/` leaves `a`
// and `c` and gives `/a/c/`, while `../a/../..` gives `../..`.
std::string normalize(Style style, std::string_view path) {
  const Parts parts = split(style, path);
  std::vector<std::string> kept;
  for (const auto& c : parts.components) {
    if (c == ".") continue;
    if (c == "..") {
      // A kept `..` must not be popped, or `../..` would cancel itself out. At a root with nothing
      // left to pop, neither branch applies and the `..` disappears.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!parts.root) {
        kept.push_back(c);  // a relative path may start above where it is
      }
      continue;
    }
    kept.push_back(c);
  }
  std::string out = assemble(style, parts, kept);
  if (out.empty()) return ".";
  // Without the test on `kept`, `/` would become `//`, since the root has already written its
  // separator.
  if (parts.trailing_separator && !kept.empty()) out += separator(style);
  return out;
}

// Unlike in resolve, an absolute path later in the list does not start afresh: `a` and `/b` become
// `a//b`, which normalises to `a/b`.
std::string join(Style style, const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += separator(style);
    joined += p;
  }
  return normalize(style, joined);
}

bool is_absolute(Style style, std::string_view path) {
  const Parts parts = split(style, path);
  if (style == Style::kPosix) return parts.root;
  // `\a` is relative to the current drive and `C:a` to that drive's current folder.
  return parts.unc || (!parts.prefix.empty() && parts.root);
}

// Works from left to right like a series of directory changes: from `/w`, the paths `a`, `/b` and
// `../c` build `/b/../c`, which normalises to `/c`. An empty list gives `cwd` normalised. A
// relative `cwd` can leave the result relative.
std::string resolve(Style style, std::string_view cwd, const std::vector<std::string>& paths) {
  std::string current(cwd);
  for (const auto& p : paths) {
    if (p.empty()) continue;
    if (is_absolute(style, p)) {
      current = p;
      continue;
    }
    const Parts parts = split(style, p);
    // POSIX paths with a root were taken by the is_absolute test above, so in that style only the
    // last branch remains.
    if (style == Style::kWindows && parts.root) {
      // Rooted on the current drive.
      current = split(style, current).prefix + p;
    } else if (style == Style::kWindows && !parts.prefix.empty()) {
      // C:a on another drive starts at that drive's root; on this one it goes on from here.
      if (split(style, current).prefix == parts.prefix) {
        // substr(2) removes the drive letter and colon: from `C:\w`, `C:a` becomes `C:\w\a`.
        current += separator(style) + std::string(p.substr(2));
      } else {
        // From `C:\w`, `D:a` becomes `D:\a`; the folder reached so far is given up.
        current = parts.prefix + separator(style) + std::string(p.substr(2));
      }
    } else {
      current += separator(style);
      current += p;
    }
  }
  return normalize(style, current);
}

// Drops the last component that is not `.` and keeps prefix and root: `/a/b/` gives `/a`, `/a`
// gives `/` and `a` gives `.`. A bare root, an empty path or one made of `.` alone has nothing to
// drop and is an error. `..` is not resolved, so `a/../b` gives `a/..`.
std::expected<std::string, std::string> dirname(Style style, std::string_view path) {
  Parts parts = split(style, path);
  std::vector<std::string> named = named_components(parts);
  if (named.empty()) return std::unexpected(std::string(kNoParent));
  named.pop_back();
  std::string out = assemble(style, parts, named);
  return out.empty() ? "." : out;
}

std::expected<std::string, std::string> basename(Style style, std::string_view path,
                                                 std::optional<std::string_view> ext) {
  const std::vector<std::string> named = named_components(split(style, path));
  // `..` refers to a folder whose name the text does not give, so it counts as having no basename.
  if (named.empty() || named.back() == "..") return std::unexpected(std::string(kNoBasename));
  std::string name = named.back();
  // The strict size test keeps a name that is nothing but the extension: with `.txt`, `a.txt`
  // becomes `a` but `.txt` stays whole. `ext` is compared as plain text, so `txt` without its dot
  // leaves `a.`.
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.resize(name.size() - ext->size());
  }
  return name;
}

// Returns what follows the last dot of the basename, without the dot: `a.tar.gz` gives `gz`. A
// path without a basename is reported as having no extension, so callers see one error text for
// both cases.
std::expected<std::string, std::string> extname(Style style, std::string_view path) {
  auto name = basename(style, path, std::nullopt);
  if (!name) return std::unexpected(std::string(kNoExtension));
  // A leading dot names a hidden file; it starts no extension.
  const auto dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::unexpected(std::string(kNoExtension));
  return name->substr(dot + 1);
}

// Under `/app`, `../x` gives `/app/_up_/x` and `/etc/x` gives `/app/_root_/etc/x`. Nothing is
// normalised: `a/../b` becomes `a/_up_/b`, because the replacement must happen before any `..`
// could take effect.
std::string join_resource(Style style, std::string_view base, std::string_view relative) {
  const Parts parts = split(style, relative);
  std::string out(base);
  const auto append = [&](std::string_view component) {
    // Adds no second separator when `base` already ends in one, and none at all while `out` is
    // empty, which would turn a relative result into a rooted one.
    if (!out.empty() && !is_separator(style, out.back())) out += separator(style);
    out += component;
  };
  if (parts.root) append("_root_");
  for (const auto& c : parts.components) {
    if (c == ".") continue;
    append(c == ".." ? std::string_view("_up_") : std::string_view(c));
  }
  return out;
}

namespace {

// "{id}" in a rule's subfolders stands for the application identifier.
constexpr std::string_view kIdentifier = "{id}";
using Subfolders = std::array<std::string_view, 2>;

// An absent `base` stays absent, so callers can pass a failed lookup straight in. Empty slots are
// skipped, which lets a rule name fewer than two subfolders: on `/d` with identifier `app`,
// `{kIdentifier, "logs"}` gives `/d/app/logs`.
std::optional<std::string> under(Style style, std::optional<std::string> base,
                                 const Subfolders& names, std::string_view identifier) {
  if (!base) return std::nullopt;
  for (auto name : names) {
    if (name.empty()) continue;
    *base += separator(style);
    *base += name == kIdentifier ? identifier : name;
  }
  return base;
}

// Where a base directory is on Windows: a known folder and what lies below it.
struct WindowsRule {
  BaseDirectory directory;
  KnownFolder folder;
  // Left empty when the known folder itself is the answer.
  Subfolders under;
};
// Resource and Temp stand in neither this table nor the Linux one, because locate answers them
// before it looks for a rule.
constexpr WindowsRule kWindowsRules[] = {
    {BaseDirectory::kAudio, KnownFolder::kMusic, {}},
    {BaseDirectory::kCache, KnownFolder::kLocalAppData, {}},
    {BaseDirectory::kLocalData, KnownFolder::kLocalAppData, {}},
    {BaseDirectory::kConfig, KnownFolder::kRoamingAppData, {}},
    {BaseDirectory::kData, KnownFolder::kRoamingAppData, {}},
    {BaseDirectory::kDocument, KnownFolder::kDocuments, {}},
    {BaseDirectory::kDownload, KnownFolder::kDownloads, {}},
    {BaseDirectory::kPicture, KnownFolder::kPictures, {}},
    {BaseDirectory::kPublic, KnownFolder::kPublic, {}},
    {BaseDirectory::kVideo, KnownFolder::kVideos, {}},
    {BaseDirectory::kAppConfig, KnownFolder::kRoamingAppData, {kIdentifier}},
    {BaseDirectory::kAppData, KnownFolder::kRoamingAppData, {kIdentifier}},
    {BaseDirectory::kAppLocalData, KnownFolder::kLocalAppData, {kIdentifier}},
    {BaseDirectory::kAppCache, KnownFolder::kLocalAppData, {kIdentifier}},
    {BaseDirectory::kAppLog, KnownFolder::kLocalAppData, {kIdentifier, "logs"}},
    {BaseDirectory::kDesktop, KnownFolder::kDesktop, {}},
    {BaseDirectory::kHome, KnownFolder::kProfile, {}},
    {BaseDirectory::kTemplate, KnownFolder::kTemplates, {}},
};

// Where a base directory is on Linux: an XDG base directory (its variable, and the default
// below HOME when that is unset or relative), a user directory of user-dirs.dirs, or another
// variable as it is; then what lies below it.
enum class LinuxSource { kXdgBase, kUserDir, kVariable };
struct LinuxRule {
  BaseDirectory directory;
  LinuxSource source;
  // A variable's name for kXdgBase and kVariable, a user-dirs.dirs key for kUserDir.
  std::string_view key;
  // Read only for kXdgBase; rules with another source leave it empty.
  Subfolders home_default;
  Subfolders under;
};
constexpr Subfolders kConfigDefault = {".config"};
constexpr Subfolders kDataDefault = {".local", "share"};
constexpr Subfolders kCacheDefault = {".cache"};
// kData and kLocalData lead to the same folder here, while the Windows table sends them to the
// roaming and the local one.
constexpr LinuxRule kLinuxRules[] = {
    {BaseDirectory::kAudio, LinuxSource::kUserDir, "XDG_MUSIC_DIR", {}, {}},
    {BaseDirectory::kCache, LinuxSource::kXdgBase, "XDG_CACHE_HOME", kCacheDefault, {}},
    {BaseDirectory::kConfig, LinuxSource::kXdgBase, "XDG_CONFIG_HOME", kConfigDefault, {}},
    {BaseDirectory::kData, LinuxSource::kXdgBase, "XDG_DATA_HOME", kDataDefault, {}},
    {BaseDirectory::kLocalData, LinuxSource::kXdgBase, "XDG_DATA_HOME", kDataDefault, {}},
    {BaseDirectory::kDocument, LinuxSource::kUserDir, "XDG_DOCUMENTS_DIR", {}, {}},
    {BaseDirectory::kDownload, LinuxSource::kUserDir, "XDG_DOWNLOAD_DIR", {}, {}},
    {BaseDirectory::kPicture, LinuxSource::kUserDir, "XDG_PICTURES_DIR", {}, {}},
    {BaseDirectory::kPublic, LinuxSource::kUserDir, "XDG_PUBLICSHARE_DIR", {}, {}},
    {BaseDirectory::kVideo, LinuxSource::kUserDir, "XDG_VIDEOS_DIR", {}, {}},
    {BaseDirectory::kAppConfig,
     LinuxSource::kXdgBase,
     "XDG_CONFIG_HOME",
     kConfigDefault,
     {kIdentifier}},
    {BaseDirectory::kAppData, LinuxSource::kXdgBase, "XDG_DATA_HOME", kDataDefault, {kIdentifier}},
    {BaseDirectory::kAppLocalData,
     LinuxSource::kXdgBase,
     "XDG_DATA_HOME",
     kDataDefault,
     {kIdentifier}},
    {BaseDirectory::kAppCache,
     LinuxSource::kXdgBase,
     "XDG_CACHE_HOME",
     kCacheDefault,
     {kIdentifier}},
    {BaseDirectory::kAppLog,
     LinuxSource::kXdgBase,
     "XDG_DATA_HOME",
     kDataDefault,
     {kIdentifier, "logs"}},
    {BaseDirectory::kDesktop, LinuxSource::kUserDir, "XDG_DESKTOP_DIR", {}, {}},
    {BaseDirectory::kExecutable, LinuxSource::kXdgBase, "XDG_BIN_HOME", {".local", "bin"}, {}},
    {BaseDirectory::kFont, LinuxSource::kXdgBase, "XDG_DATA_HOME", kDataDefault, {"fonts"}},
    {BaseDirectory::kHome, LinuxSource::kVariable, "HOME", {}, {}},
    {BaseDirectory::kRuntime, LinuxSource::kVariable, "XDG_RUNTIME_DIR", {}, {}},
    {BaseDirectory::kTemplate, LinuxSource::kUserDir, "XDG_TEMPLATES_DIR", {}, {}},
};

// The first match wins, so a directory should have one row per table. The pointer refers into the
// table itself, and nullptr means the system has no place for the directory.
template <class Rule, std::size_t N>
const Rule* rule_for(const Rule (&rules)[N], BaseDirectory directory) {
  for (const auto& rule : rules) {
    if (rule.directory == directory) return &rule;
  }
  return nullptr;
}

// The location of `directory`: Resource and Temp from `folders` on every system, the others by
// `from_rule` with the style's rule (nothing without one); then `path` appended to it.
template <class Rule, std::size_t N, class Folders, class FromRule>
std::expected<std::string, std::string> locate(Style style, const Rule (&rules)[N],
                                               const Folders& folders, BaseDirectory directory,
                                               std::optional<std::string_view> path,
                                               FromRule from_rule) {
  std::optional<std::string> location;
  if (directory == BaseDirectory::kResource) {
    location = folders.executable_dir;
  } else if (directory == BaseDirectory::kTemp) {
    location = folders.temp;
  } else if (const Rule* rule = rule_for(rules, directory); rule != nullptr) {
    location = from_rule(*rule);
  }
  // Empty counts as absent: Temp and Resource come from plain strings, which have no other way to
  // say that the folder is unknown.
  if (!location || location->empty()) return std::unexpected(std::string(kUnknownPath));
  if (!path || path->empty()) return std::move(*location);
  // A resource path keeps its `..` as a renamed component, whereas join below resolves it. An
  // absolute `path` is appended in both cases and does not replace the location.
  if (directory == BaseDirectory::kResource) return join_resource(style, *location, *path);
  return join(style, {*location, std::string(*path)});
}

}  // namespace

std::expected<std::string, std::string> resolve_directory(const WindowsFolders& folders,
                                                          std::string_view identifier,
                                                          BaseDirectory directory,
                                                          std::optional<std::string_view> path) {
  // Executable, Font and Runtime have no rule: they have no place on Windows.
  return locate(Style::kWindows, kWindowsRules, folders, directory, path,
                [&](const WindowsRule& rule) {
                  // A folder the system cannot report passes through under() as absent and ends as
                  // kUnknownPath.
                  return under(Style::kWindows, folders.known(rule.folder), rule.under, identifier);
                });
}

std::expected<std::string, std::string> resolve_directory(const LinuxFolders& folders,
                                                          std::string_view identifier,
                                                          BaseDirectory directory,
                                                          std::optional<std::string_view> path) {
  constexpr Style kStyle = Style::kPosix;
  return locate(kStyle, kLinuxRules, folders, directory, path, [&](const LinuxRule& rule) {
    std::optional<std::string> base;
    switch (rule.source) {
      case LinuxSource::kXdgBase:
        base = folders.env(rule.key);
        // A relative value is treated like an unset one: with XDG_CACHE_HOME `c` and HOME
        // `/home/u` the base is `/home/u/.cache`. If HOME is missing too, the base stays absent
        // and the answer is kUnknownPath.
        if (!base || !is_absolute(kStyle, *base)) {
          base = under(kStyle, folders.env("HOME"), rule.home_default, identifier);
        }
        break;
      case LinuxSource::kUserDir:
        // There is no default below HOME for these, so a user directory that is not configured has
        // no location.
        base = folders.user_dir(rule.key);
        break;
      case LinuxSource::kVariable:
        base = folders.env(rule.key);
        break;
    }
    // For kAppLog with HOME `/home/u`, no XDG_DATA_HOME and identifier `app`, the base arrives as
    // `/home/u/.local/share` and leaves as `/home/u/.local/share/app/logs`.
    return under(kStyle, std::move(base), rule.under, identifier);
  });
}

}  // namespace vellico::services::path
