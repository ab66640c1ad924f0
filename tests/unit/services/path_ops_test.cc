// Path operations of both styles, and the base-directory tables over injected folders.
#include "services/path/path_ops.h"

#include <gtest/gtest.h>

#include <map>
#include <span>

#include "services/path/path_module.h"

namespace vellico::services::path {
namespace {

// The answer, or "error: <message>".
std::string text(const std::expected<std::string, std::string>& result) {
  // Folding value and error into one string lets a single table column hold either outcome.
  return result ? *result : "error: " + result.error();
}

// These carry the "error: " prefix that text() adds, so they can stand in a row in place of a
// path.
constexpr std::string_view kNoParentError = "error: path does not have a parent";
constexpr std::string_view kNoExtensionError = "error: path does not have an extension";
constexpr std::string_view kNoBasenameError = "error: path does not have a basename";

// Each row gives one input and what every operation makes of it. Parent, base and extension are
// taken from the path as given, not from its normalized form, so the columns can disagree: "a/.."
// normalizes to "." but its parent is "a".
struct Case {
  std::string_view path;
  std::string_view normalized;
  std::string_view parent;
  std::string_view base;
  // The part after the last dot, without the dot: "c.tar.gz" gives "gz". A name whose one dot
  // comes first, such as ".hidden", has no extension.
  std::string_view extension;
  bool absolute;
};

// The expectations do not stop at the first mismatch, so a broken path shows the results of all
// five operations, labelled with the path by the trace.
void check(Style style, const Case& c) {
  SCOPED_TRACE(std::string(c.path));
  EXPECT_EQ(normalize(style, c.path), c.normalized);
  EXPECT_EQ(text(dirname(style, c.path)), c.parent);
  EXPECT_EQ(text(basename(style, c.path, std::nullopt)), c.base);
  EXPECT_EQ(text(extname(style, c.path)), c.extension);
  EXPECT_EQ(is_absolute(style, c.path), c.absolute);
}

TEST(WindowsPaths, OneTableOfPathsAndWhatEachOperationMakesOfThem) {
  // An absolute path needs both a drive and a root, or a server share, so "C:a" and "\a\b\" are
  // relative. The share itself acts as the root and has no parent or basename. In "a\..\..\b" the
  // first ".." cancels a and the second is kept, giving "..\b", whereas in "C:\..\x" there is
  // nothing above the root and the ".." disappears.
  const Case cases[] = {
      {R"(C:\a\b.png)", R"(C:\a\b.png)", R"(C:\a)", "b.png", "png", true},
      {"C:/a/./b/../c.tar.gz", R"(C:\a\c.tar.gz)", R"(C:\a\b\..)", "c.tar.gz", "gz", true},
      {R"(C:\)", R"(C:\)", kNoParentError, kNoBasenameError, kNoExtensionError, true},
      {R"(C:\..\x)", R"(C:\x)", R"(C:\..)", "x", kNoExtensionError, true},
      {"C:a", "C:a", "C:", "a", kNoExtensionError, false},
      {R"(\a\b\)", R"(\a\b\)", R"(\a)", "b", kNoExtensionError, false},
      {R"(\\server\share\dir\f.txt)", R"(\\server\share\dir\f.txt)", R"(\\server\share\dir)",
       "f.txt", "txt", true},
      {R"(\\server\share)", R"(\\server\share\)", kNoParentError, kNoBasenameError,
       kNoExtensionError, true},
      {R"(a\..\..\b)", R"(..\b)", R"(a\..\..)", "b", kNoExtensionError, false},
      {R"(a\b\..)", "a", R"(a\b)", kNoBasenameError, kNoExtensionError, false},
      {".hidden", ".hidden", ".", ".hidden", kNoExtensionError, false},
      {"", ".", kNoParentError, kNoBasenameError, kNoExtensionError, false},
      {".", ".", kNoParentError, kNoBasenameError, kNoExtensionError, false},
  };
  for (const auto& c : cases) check(Style::kWindows, c);
}

TEST(WindowsPaths, BasenameRemovesTheGivenEndingOnly) {
  const struct {
    std::string_view path;
    std::string_view ext;
    std::string_view base;
  } cases[] = {
      {R"(C:\a\b.png)", ".png", "b"},
      {R"(C:\a\b.png)", "png", "b."},
      {R"(C:\a\b.png)", ".jpg", "b.png"},
      {R"(C:\a\.png)", ".png", ".png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(basename(Style::kWindows, c.path, c.ext)), c.base) << c.path << " " << c.ext;
  }
}

TEST(WindowsPaths, JoinAndResolve) {
  // The pieces are put together first and normalized afterwards: "b/c" followed by ".." leaves b,
  // then d is added. Empty pieces are skipped, and when nothing is left the answer is ".".
  EXPECT_EQ(join(Style::kWindows, {"C:\\a", "b/c", "..", "d"}), R"(C:\a\b\d)");
  EXPECT_EQ(join(Style::kWindows, {"", ""}), ".");
  // In join a leading separator does not start over. In resolve it does, as the "\top" case shows.
  EXPECT_EQ(join(Style::kWindows, {"a", R"(\b)"}), R"(a\b)");
  EXPECT_EQ(resolve(Style::kWindows, R"(C:\work)", {"a", "..", "b"}), R"(C:\work\b)");
  // An absolute piece discards what came before it, while "\top" discards the folders and keeps
  // the drive.
  EXPECT_EQ(resolve(Style::kWindows, R"(C:\work)", {R"(D:\x)", "y"}), R"(D:\x\y)");
  EXPECT_EQ(resolve(Style::kWindows, R"(C:\work)", {R"(\top)"}), R"(C:\top)");
  // A drive without a root continues from the current path if the drive is the same, giving
  // "C:\work\sub". Another drive has no current path here, so "D:sub" starts at the root of D.
  EXPECT_EQ(resolve(Style::kWindows, R"(C:\work)", {"C:sub"}), R"(C:\work\sub)");
  EXPECT_EQ(resolve(Style::kWindows, R"(C:\work)", {"D:sub"}), R"(D:\sub)");
}

TEST(PosixPaths, OneTableOfPathsAndWhatEachOperationMakesOfThem) {
  // The trailing slash of "a//b/" survives normalizing but is ignored for the parent and the
  // basename. In "../a/../../b" a cancels the ".." after it, and the other two remain because a
  // relative path has nothing left to remove.
  const Case cases[] = {
      {"/a/b.png", "/a/b.png", "/a", "b.png", "png", true},
      {"/a/./b/../c.tar.gz", "/a/c.tar.gz", "/a/b/..", "c.tar.gz", "gz", true},
      {"/", "/", kNoParentError, kNoBasenameError, kNoExtensionError, true},
      {"/../x", "/x", "/..", "x", kNoExtensionError, true},
      {"a//b/", "a/b/", "a", "b", kNoExtensionError, false},
      {"../a/../../b", "../../b", "../a/../..", "b", kNoExtensionError, false},
      {"a/..", ".", "a", kNoBasenameError, kNoExtensionError, false},
      // A backslash is an ordinary character here.
      {R"(C:\a\b.png)", R"(C:\a\b.png)", ".", R"(C:\a\b.png)", "png", false},
      {"", ".", kNoParentError, kNoBasenameError, kNoExtensionError, false},
  };
  for (const auto& c : cases) check(Style::kPosix, c);
  EXPECT_EQ(join(Style::kPosix, {"/a", "b/", "../c"}), "/a/c");
  // "/etc" replaces "/work/a", and "x/.." then cancels itself out.
  EXPECT_EQ(resolve(Style::kPosix, "/work", {"a", "/etc", "x/.."}), "/etc");
  // The first ".." removes work, and the other two have no effect at the root.
  EXPECT_EQ(resolve(Style::kPosix, "/work", {"../../.."}), "/");
}

// Components that would climb or restart are renamed instead of followed: ".." becomes _up_ and a
// root becomes _root_, while drive letters and "." are dropped. Nothing is collapsed, so
// "./a/../b" gives "a/_up_/b" and not "b". In "\\srv\share\f" the server and share together form
// the root, which leaves "_root_\f".
TEST(ResourcePaths, NoComponentClimbsOutOfTheExecutablesFolder) {
  const struct {
    Style style;
    std::string_view relative;
    std::string_view joined;
  } cases[] = {
      {Style::kWindows, R"(assets\icon.png)", R"(C:\app\assets\icon.png)"},
      {Style::kWindows, R"(..\..\secret)", R"(C:\app\_up_\_up_\secret)"},
      {Style::kWindows, R"(C:\Windows\x)", R"(C:\app\_root_\Windows\x)"},
      {Style::kWindows, R"(D:rel\.\f)", R"(C:\app\rel\f)"},
      {Style::kWindows, R"(\\srv\share\f)", R"(C:\app\_root_\f)"},
      {Style::kPosix, "/etc/passwd", "/opt/app/_root_/etc/passwd"},
      {Style::kPosix, "./a/../b", "/opt/app/a/_up_/b"},
  };
  for (const auto& c : cases) {
    const std::string_view base = c.style == Style::kWindows ? R"(C:\app)" : "/opt/app";
    EXPECT_EQ(join_resource(c.style, base, c.relative), c.joined) << c.relative;
  }
}

// A base directory with an optional `path`, and where it resolves to.
struct Location {
  BaseDirectory directory;
  std::optional<std::string_view> path;
  std::string_view answer;
};

// The template lets one helper check both the Windows and the Linux folder sets. The identifier
// passed here is what appears in the kApp rows of the tables.
template <class Folders>
void expect_locations(const Folders& folders, std::span<const Location> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(text(resolve_directory(folders, "com.vellico.desktop", c.directory, c.path)),
              c.answer)
        << static_cast<int>(c.directory);
  }
}

TEST(BaseDirectories, WindowsKnownFolders) {
  // This map stands in for the system's answers. A folder left out of it is reported as missing,
  // as with Documents below.
  const std::map<KnownFolder, std::string> known = {
      {KnownFolder::kMusic, R"(C:\Users\u\Music)"},
      {KnownFolder::kLocalAppData, R"(C:\Users\u\AppData\Local)"},
      {KnownFolder::kRoamingAppData, R"(C:\Users\u\AppData\Roaming)"},
      {KnownFolder::kProfile, R"(C:\Users\u)"},
  };
  const WindowsFolders folders{.known = [&](KnownFolder f) -> std::optional<std::string> {
                                 auto it = known.find(f);
                                 return it != known.end() ? std::optional(it->second)
                                                          : std::nullopt;
                               },
                               .temp = R"(C:\Users\u\AppData\Local\Temp)",
                               .executable_dir = R"(C:\Program Files\Vellico)"};
  // Config and data go under the roaming folder, cache and logs under the local one. The kApp
  // directories append the identifier, and logs one more level. An extra path is normalized, so
  // "a/../b" under home gives "b", but under kResource it follows the resource rule and ".."
  // becomes _up_.
  const Location cases[] = {
      {BaseDirectory::kAudio, std::nullopt, R"(C:\Users\u\Music)"},
      {BaseDirectory::kCache, std::nullopt, R"(C:\Users\u\AppData\Local)"},
      {BaseDirectory::kData, "x", R"(C:\Users\u\AppData\Roaming\x)"},
      {BaseDirectory::kAppConfig, std::nullopt,
       R"(C:\Users\u\AppData\Roaming\com.vellico.desktop)"},
      {BaseDirectory::kAppCache, std::nullopt, R"(C:\Users\u\AppData\Local\com.vellico.desktop)"},
      {BaseDirectory::kAppLog, std::nullopt,
       R"(C:\Users\u\AppData\Local\com.vellico.desktop\logs)"},
      {BaseDirectory::kTemp, std::nullopt, R"(C:\Users\u\AppData\Local\Temp)"},
      {BaseDirectory::kHome, "a/../b", R"(C:\Users\u\b)"},
      {BaseDirectory::kResource, "../x", R"(C:\Program Files\Vellico\_up_\x)"},
      {BaseDirectory::kExecutable, std::nullopt, "error: unknown path"},
      {BaseDirectory::kFont, std::nullopt, "error: unknown path"},
      {BaseDirectory::kRuntime, std::nullopt, "error: unknown path"},
      // The system reports no Documents folder.
      {BaseDirectory::kDocument, std::nullopt, "error: unknown path"},
  };
  expect_locations(folders, cases);
}

TEST(BaseDirectories, LinuxXdgLocations) {
  // The relative XDG_CONFIG_HOME is ignored, so the config folder falls back to .config under
  // HOME, while the absolute XDG_CACHE_HOME is used. std::less<> lets find take the string_view
  // without building a string.
  std::map<std::string, std::string, std::less<>> env = {
      {"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/ignored"}, {"XDG_CACHE_HOME", "/c"}};
  const LinuxFolders folders{.env = [&](std::string_view name) -> std::optional<std::string> {
                               auto it = env.find(name);
                               return it != env.end() ? std::optional(it->second) : std::nullopt;
                             },
                             .user_dir = [](std::string_view key) -> std::optional<std::string> {
                               // Music is the one user folder configured here, under a name that
                               // no default would produce. Video has no entry and must give an
                               // error instead of a guessed folder.
                               if (key == "XDG_MUSIC_DIR") return "/home/u/Musik";
                               return std::nullopt;
                             },
                             .temp = "/tmp",
                             .executable_dir = "/opt/vellico"};
  // Data, executables and fonts have no variable set and take their defaults under HOME. The
  // runtime directory has no such default, so it is an error until its variable exists.
  const Location cases[] = {
      {BaseDirectory::kAudio, std::nullopt, "/home/u/Musik"},
      {BaseDirectory::kVideo, std::nullopt, "error: unknown path"},
      {BaseDirectory::kConfig, std::nullopt, "/home/u/.config"},
      {BaseDirectory::kCache, std::nullopt, "/c"},
      {BaseDirectory::kLocalData, std::nullopt, "/home/u/.local/share"},
      {BaseDirectory::kAppData, "db", "/home/u/.local/share/com.vellico.desktop/db"},
      {BaseDirectory::kAppCache, std::nullopt, "/c/com.vellico.desktop"},
      {BaseDirectory::kAppLog, std::nullopt, "/home/u/.local/share/com.vellico.desktop/logs"},
      {BaseDirectory::kTemp, "x", "/tmp/x"},
      {BaseDirectory::kResource, "../../etc/passwd", "/opt/vellico/_up_/_up_/etc/passwd"},
      {BaseDirectory::kExecutable, std::nullopt, "/home/u/.local/bin"},
      {BaseDirectory::kFont, std::nullopt, "/home/u/.local/share/fonts"},
      {BaseDirectory::kHome, std::nullopt, "/home/u"},
      {BaseDirectory::kRuntime, std::nullopt, "error: unknown path"},
  };
  expect_locations(folders, cases);
  // The lookup holds env by reference, so the same folders object sees the variable added now.
  env["XDG_RUNTIME_DIR"] = "/run/user/1000";
  EXPECT_EQ(text(resolve_directory(folders, "id", BaseDirectory::kRuntime, std::nullopt)),
            "/run/user/1000");
}

TEST(BaseDirectories, UserDirsFile) {
  constexpr std::string_view kFile =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_MUSIC_DIR=\"/srv/music/\"\n"
      "XDG_VIDEOS_DIR=\"$HOME\"\n"
      "XDG_TEMPLATES_DIR=relative\n"
      "XDG_DOWNLOAD_DIR_EXTRA=\"$HOME/x\"\n";
  // $HOME is replaced by the home folder passed in, and the quotes around the value are removed.
  EXPECT_EQ(services::parse_user_dir(kFile, "XDG_DESKTOP_DIR", "/home/u"), "/home/u/Desktop");
  // The file has "/srv/music/", and the trailing slash is dropped.
  EXPECT_EQ(services::parse_user_dir(kFile, "XDG_MUSIC_DIR", "/home/u"), "/srv/music");
  EXPECT_EQ(services::parse_user_dir(kFile, "XDG_VIDEOS_DIR", "/home/u"), "/home/u");
  // A relative value is treated as if the key were absent.
  EXPECT_EQ(services::parse_user_dir(kFile, "XDG_TEMPLATES_DIR", "/home/u"), std::nullopt);
  // The file holds just XDG_DOWNLOAD_DIR_EXTRA, so the key has to match in full. A comparison by
  // prefix would wrongly return "/home/u/x".
  EXPECT_EQ(services::parse_user_dir(kFile, "XDG_DOWNLOAD_DIR", "/home/u"), std::nullopt);
}

}  // namespace
}  // namespace vellico::services::path
