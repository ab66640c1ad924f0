// Handing URLs and files to the desktop: the default browser or mail program, the file
// manager. Every call may block (a program starting, a D-Bus round trip), so callers run them
// on the blocking pool, never on the UI thread or a command worker.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::platform {

// Items of one folder to show selected in the file manager.
struct RevealGroup {
  std::filesystem::path folder;              // absolute
  std::vector<std::filesystem::path> items;  // absolute, each directly inside `folder`
  bool operator==(const RevealGroup&) const = default;
};

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens `url` with `program` (started directly with the URL as its one argument), or with the
  // desktop's default handler for the URL's scheme. Errors are the system's own text.
  [[nodiscard]] virtual std::expected<void, std::string> open_url(
      std::string_view url, std::optional<std::string_view> program) = 0;

  // Opens the file or folder `path` with `program`, or with the desktop's default handler for
  // its type; a folder opens in the file manager.
  [[nodiscard]] virtual std::expected<void, std::string> open_path(
      const std::filesystem::path& path, std::optional<std::string_view> program) = 0;

  // Shows each group's folder with its items selected, one file-manager window per group. The
  // first failure ends the call; folders already shown stay shown.
  [[nodiscard]] virtual std::expected<void, std::string> reveal(
      const std::vector<RevealGroup>& groups) = 0;
};

struct SystemOpenerOptions {
  // How long the file manager may take to answer a reveal before the folder is opened the
  // plain way instead.
  std::chrono::milliseconds reveal_timeout{5'000};
};

// The opener of this build's desktop.
[[nodiscard]] std::shared_ptr<Opener> make_system_opener(SystemOpenerOptions options = {});

}  // namespace vellico::platform
