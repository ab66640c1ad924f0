/*
 * Gives the page its path commands and supplies them with facts about the running system.
 * system_paths builds a PathSystem: the temporary and executable folders are read once there,
 * while environment variables, user directories and the current directory are looked up again
 * whenever a command needs them. make_path_module puts that record in shared constant state for
 * the two handlers that use it, `resolve_directory` and `resolve`; the others work on their
 * arguments alone. A handler reads its arguments first and answers its resolver once, with a
 * rejection or a result.
 */
#include "services/path/path_module.h"

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "bridge/args.h"

namespace vellico::services {
namespace {

namespace fs = std::filesystem;
// With the POSIX style a backslash is an ordinary character in a name.
constexpr path::Style kStyle = path::Style::kPosix;

// An empty value counts as unset, so callers need only one test. The name is copied because getenv
// needs a terminated string, which a string_view does not promise.
std::optional<std::string> getenv_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// A command of one `path` argument whose answer may fail.
using PathQuery = std::function<std::expected<std::string, std::string>(std::string_view)>;
// The handler rejects with the argument's error or with the query's own, so `query` runs only on a
// `path` that was read successfully.
bridge::CommandHandler on_path(PathQuery query) {
  return [query = std::move(query)](bridge::Invocation inv) {
    auto p = bridge::Args(inv).required<std::string>("path");
    if (!p) return inv.resolver.reject(p.error());
    auto answer = query(*p);
    if (!answer) return inv.resolver.reject(answer.error());
    inv.resolver.resolve(*answer);
  };
}

}  // namespace

// A later valid line for the same key replaces an earlier one, and lines of another form are
// skipped, not reported. With key XDG_MUSIC_DIR and home /home/u, the line
// XDG_MUSIC_DIR="$HOME/Music/" gives /home/u/Music.
std::optional<std::string> parse_user_dir(std::string_view file_text, std::string_view key,
                                          std::string_view home) {
  std::istringstream lines{std::string(file_text)};
  std::optional<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    // The `=` must follow the key directly, so a key does not match a longer name that begins with
    // it. The size test keeps the index inside the line.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view value = std::string_view(line).substr(key.size() + 1);
    // At least two characters, or a lone quote would pass as both the opening and the closing one
    // and `size() - 2` below would wrap.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // `$HOME` must be the whole value or be followed by a slash, so `$HOMEPAGE/x` is not expanded;
    // substr(5) keeps that slash. A value of neither form leaves `found` as it was.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      found = std::string(home) + std::string(value.substr(5));
    } else if (value.starts_with('/')) {
      found = std::string(value);
    }
  }
  // Drops one trailing slash; the size test keeps the root `/` from becoming empty.
  if (found && found->size() > 1 && found->back() == '/') found->pop_back();
  return found;
}

PathSystem system_paths(std::string app_identifier) {
  PathSystem system{.app_identifier = std::move(app_identifier)};
  system.folders.env = getenv_text;
  system.folders.user_dir = [](std::string_view key) -> std::optional<std::string> {
    // HOME is both the fallback for the config folder and the text put in for `$HOME`. Without it
    // no user directory is found, not even one written as an absolute path.
    const auto home = getenv_text("HOME");
    if (!home) return std::nullopt;
    auto config = getenv_text("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, just like an unset one.
    if (!config || !config->starts_with('/')) config = *home + "/.config";
    std::ifstream in(fs::path(*config) / "user-dirs.dirs");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_user_dir(text.str(), key, *home);
  };
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  // An empty string records the failure; resolve_directory later answers an empty location with
  // "unknown path".
  system.folders.temp = error ? std::string() : temp.string();
  // On Linux this link names the running program's binary, so its parent is the folder that
  // resource paths start from.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  system.folders.executable_dir = error ? std::string() : exe.parent_path().string();
  system.current_dir = []() -> std::expected<std::string, std::string> {
    std::error_code cwd_error;
    fs::path cwd = fs::current_path(cwd_error);
    if (cwd_error) {
      return std::unexpected(fmt::format("failed to read current dir: {}", cwd_error.message()));
    }
    return cwd.string();
  };
  return system;
}

std::shared_ptr<bridge::Module> make_path_module(PathSystem system) {
  // Each handler that needs the record holds a share of it, so it lives as long as the last of
  // them.
  auto shared = std::make_shared<const PathSystem>(std::move(system));
  bridge::CommandModule::Table commands;
  commands.emplace("resolve_directory", [shared](bridge::Invocation inv) {
    const bridge::Args args(inv);
    auto number = args.required<int>("directory");
    if (!number) return inv.resolver.reject(number.error());
    // The outer layer of `sub` tells whether reading the argument failed, the inner one whether a
    // value was given. Only the first is a reason to reject.
    auto sub = args.optional<std::string>("path");
    if (!sub) return inv.resolver.reject(sub.error());
    // Tested before the cast, so only a number with an enumerator gets through: 1 and 23 pass, 0
    // and 24 are rejected with the same text as a directory that has no location.
    if (*number < path::kFirstBaseDirectory || *number > path::kLastBaseDirectory) {
      return inv.resolver.reject(path::kUnknownPath);
    }
    auto location = path::resolve_directory(
        shared->folders, shared->app_identifier, static_cast<path::BaseDirectory>(*number),
        *sub ? std::optional<std::string_view>(**sub) : std::nullopt);
    if (!location) return inv.resolver.reject(location.error());
    inv.resolver.resolve(*location);
  });
  commands.emplace("resolve", [shared](bridge::Invocation inv) {
    auto paths = bridge::Args(inv).required<std::vector<std::string>>("paths");
    if (!paths) return inv.resolver.reject(paths.error());
    // Read even when one of the paths is absolute, so a failure here rejects the command whatever
    // the paths are.
    auto cwd = shared->current_dir();
    if (!cwd) return inv.resolver.reject(cwd.error());
    inv.resolver.resolve(path::resolve(kStyle, *cwd, *paths));
  });
  commands.emplace("join", [](bridge::Invocation inv) {
    auto paths = bridge::Args(inv).required<std::vector<std::string>>("paths");
    if (!paths) return inv.resolver.reject(paths.error());
    inv.resolver.resolve(path::join(kStyle, *paths));
  });
  commands.emplace("normalize",
                   on_path([](std::string_view p) -> std::expected<std::string, std::string> {
                     return path::normalize(kStyle, p);
                   }));
  commands.emplace("dirname", on_path([](std::string_view p) { return path::dirname(kStyle, p); }));
  commands.emplace("extname", on_path([](std::string_view p) { return path::extname(kStyle, p); }));
  commands.emplace("basename", [](bridge::Invocation inv) {
    const bridge::Args args(inv);
    auto p = args.required<std::string>("path");
    if (!p) return inv.resolver.reject(p.error());
    auto ext = args.optional<std::string>("ext");
    if (!ext) return inv.resolver.reject(ext.error());
    auto name =
        path::basename(kStyle, *p, *ext ? std::optional<std::string_view>(**ext) : std::nullopt);
    if (!name) return inv.resolver.reject(name.error());
    inv.resolver.resolve(*name);
  });
  commands.emplace("is_absolute", [](bridge::Invocation inv) {
    auto p = bridge::Args(inv).required<std::string>("path");
    if (!p) return inv.resolver.reject(p.error());
    inv.resolver.resolve(path::is_absolute(kStyle, *p));
  });
  return std::make_shared<bridge::CommandModule>("path", std::move(commands),
                                                 std::string(path_page_script()));
}

}  // namespace vellico::services
