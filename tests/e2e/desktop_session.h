// A desktop session of its own for a test: fresh HOME and XDG folders, a recording handler made
// the default for web, mail and telephone links and for folders (mimeapps.list), a private
// session bus, and optionally a recording file manager on it. Nothing reaches the real desktop.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vellico::testing {

// The constructor does the setup in order: it lays out folders under one temporary root, writes
// the recorder script with its desktop entry and defaults list, fills the environment map, then
// starts the bus and file manager if asked. A test launches its program with env(), since the
// calling process's own environment is left untouched. Whatever that program opens comes back
// through plain files under the root, one line per call, which the wait functions poll until
// enough lines are there.
class DesktopSession {
 public:
  // kNone leaves the bus address empty, kEmpty runs a bus with no file manager on it, and the last
  // two also start the fake file manager, kFailingFileManager with its extra "fail" argument.
  enum class Bus { kNone, kEmpty, kFileManager, kFailingFileManager };

  explicit DesktopSession(Bus bus) {
    namespace fs = std::filesystem;
    for (const char* dir : {"home", "config", "data/applications", "cache", "share", "bin"}) {
      fs::create_directories(root() / dir);
    }
    fs::create_directories(root() / "run");
    // The XDG base directory specification wants the runtime folder accessible to its owner only;
    // replace sets exactly mode 0700 whatever the umask gave.
    fs::permissions(root() / "run", fs::perms::owner_all, fs::perm_options::replace);

    const auto recorder = root() / "bin/record";
    // The script appends its first argument as one line. The stream is a temporary, so the file is
    // written and closed by the end of this statement, before anything can run it.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string()
                            << "'\n";
    // A file made by ofstream has no execute bit, and Exec= could not start it without one.
    fs::permissions(recorder, fs::perms::owner_all);
    std::ofstream(root() / "data/applications/vellico-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec="
        << recorder.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
           "x-scheme-handler/tel;inode/directory;\n";
    std::ofstream mimeapps(root() / "config/mimeapps.list");
    mimeapps << "[Default Applications]\n";
    // These types must match the MimeType list above, and the value must be the desktop entry's
    // file name.
    for (const char* type :
         {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
          "x-scheme-handler/tel", "inode/directory"}) {
      mimeapps << type << "=vellico-test-recorder.desktop\n";
    }
    // Closing flushes the list to disk before a child process started below could read it.
    mimeapps.close();

    // The private share folder comes first in XDG_DATA_DIRS, with the system folders still
    // searched after it. The empty bus address stands until start_bus replaces it.
    env_ = {{"HOME", (root() / "home").string()},
            {"XDG_CONFIG_HOME", (root() / "config").string()},
            {"XDG_DATA_HOME", (root() / "data").string()},
            {"XDG_CACHE_HOME", (root() / "cache").string()},
            {"XDG_RUNTIME_DIR", (root() / "run").string()},
            {"XDG_DATA_DIRS", (root() / "share").string() + ":/usr/local/share:/usr/share"},
            {"XDG_CURRENT_DESKTOP", ""},
            {"NO_AT_BRIDGE", "1"},
            {"GIO_USE_VFS", "local"},
            {"DBUS_SESSION_BUS_ADDRESS", ""}};
    // The bus comes first because the file manager is started with env_, which must already hold
    // the bus address.
    if (bus != Bus::kNone) start_bus();
    if (bus == Bus::kFileManager || bus == Bus::kFailingFileManager) {
      start_file_manager(bus == Bus::kFailingFileManager);
    }
  }

  [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
  [[nodiscard]] const std::map<std::string, std::string>& env() const { return env_; }
  [[nodiscard]] std::filesystem::path opened_file() const { return root() / "opened.txt"; }
  [[nodiscard]] std::filesystem::path show_items_file() const { return root() / "show-items"; }

  // What the recording handler received, one entry per start, once `count` are there (or
  // after a few seconds).
  [[nodiscard]] std::vector<std::string> wait_opened(std::size_t count) const {
    return wait_lines(opened_file(), count);
  }
  // The file manager's ShowItems calls, parsed.
  [[nodiscard]] std::vector<nlohmann::json> wait_show_items(std::size_t count) const {
    std::vector<nlohmann::json> calls;
    for (const auto& line : wait_lines(show_items_file(), count)) {
      calls.push_back(nlohmann::json::parse(line));
    }
    return calls;
  }

 private:
  static std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Rereads the whole file every 50 ms for up to 10 s. A missing file reads as no lines, and the
  // result can be shorter than count after the deadline or longer if more has arrived, so callers
  // check the size.
  static std::vector<std::string> wait_lines(const std::filesystem::path& file, std::size_t count) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto lines = read_lines(file);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      lines = read_lines(file);
    }
    return lines;
  }

  // Tries 200 times, 25 ms apart: about 5 s plus the time the checks take.
  static bool wait_for(const std::function<bool()>& ready) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }

  // A bus of the test's own. Its configuration names no service folder: `--session` would add
  // the machine's own (/usr/share/dbus-1/services), and a file manager installed there could be
  // started on the test's bus.
  void start_bus() {
    const auto socket = root() / "run/bus";
    const std::string address = "unix:path=" + socket.string();
    const auto config = root() / "session-bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)"
        << address << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // With --nofork the daemon stays the direct child that bus_ holds, rather than detaching from
    // it.
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                 "--nofork", "--print-address=2"});
    // The daemon creates its socket some time after it starts; a client connecting earlier would
    // fail.
    const bool up = wait_for([&] {
      struct stat info {};
      return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    });
    ASSERT_TRUE(up) << bus_->stderr_text();
    // Set only once the socket exists, so after a failed start the address stays empty.
    env_["DBUS_SESSION_BUS_ADDRESS"] = address;
  }

  void start_file_manager(bool fail) {
    std::vector<std::string> argv{VELLICO_FAKE_FILE_MANAGER, show_items_file().string()};
    if (fail) argv.emplace_back("fail");
    file_manager_ = std::make_unique<ChildProcess>(std::move(argv), env_);
    // The ready marker is a separate file, so it never counts as a ShowItems line.
    const auto ready = show_items_file().string() + ".ready";
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(ready); }))
        << file_manager_->stderr_text();
  }

  // Members are destroyed in reverse order: the file manager before the bus it uses, and the
  // folder holding their files last.
  TempDir dir_{"vellico-desktop"};
  std::map<std::string, std::string> env_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> file_manager_;
};

}  // namespace vellico::testing
