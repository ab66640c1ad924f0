// Installing on Linux: what is written where, with which rights, the order of clean-up, start
// and exit, and a real detached start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "update/install.h"

namespace vellico::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the Linux install path with small made-up installers and checks the files, rights and
// order of steps that result. A Recorder supplies the launch and exit callbacks, and the tests
// push their before_exit step into the same list, so one vector shows how the three interleave
// without a process being started or ended. The last test does the opposite: it really starts a
// shell script through start_detached and reads back what the script wrote about itself. The byte
// span passed to install_update owns nothing, so its string must outlive the call.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits, so a
// folder and a file can both be compared with 0700. A failed stat is recorded as a test failure
// and yields 0.
mode_t mode_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The launch arguments hold backslashes, a space and quotes, so that any quoting or splitting on
// the way would show. Relaunch and install mode keep their defaults, which the first test sees as
// /R and /P.
UpdateRecord record() {
  return {.version = "0.3.0",
          .download = {web::url::parse("https://updates.example/x").value(), "sig"},
          .product_name = "Vellico",
          .launch_args = {"--flag", "C:\\My Files\\x", "with \"quote\""}};
}

// The steps in the order they happened.
struct Recorder {
  std::vector<std::string> steps;
  std::vector<LaunchRequest> launches;
  bool launch_fails = false;

  // Both callbacks capture `this`, so the Recorder must stay alive and in place while the
  // environment is in use.
  InstallEnvironment environment(const fs::path& temp) {
    return {
        .temp_dir = temp,
        .launch =
            [this](const LaunchRequest& request) -> std::expected<void, Error> {
              // Recorded before the failure check, so a refused launch still appears in the steps.
              steps.push_back("launch");
              launches.push_back(request);
              if (launch_fails) return std::unexpected(Error(ErrorCode::kIo, "no such file"));
              return {};
            },
        .exit_process = [this] { steps.push_back("exit"); },
    };
  }
};

TEST(LinuxInstall, AnElfInstallerIsWrittenPrivatelyAndStartedWithTheInstallerArguments) {
  vellico::testing::TempDir temp;
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
  // would be read as part of \x7F.
  const std::string elf = std::string("\x7F" "ELF", 4) + std::string(100, '\x02');
  Recorder recorder;
  UpdateRecord r = record();
  r.before_exit = [&] { recorder.steps.push_back("before-exit"); };

  ASSERT_TRUE(install_update(r, bytes_of(elf), recorder.environment(temp.path())).has_value());
  EXPECT_EQ(recorder.steps, (std::vector<std::string>{"before-exit", "launch", "exit"}));
  ASSERT_EQ(recorder.launches.size(), 1u);
  const LaunchRequest& launch = recorder.launches[0];
  // Launch arguments go one per entry, as they are: no command line is parsed here.
  EXPECT_EQ(launch.args, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag",
                                                   "C:\\My Files\\x", "with \"quote\""}));
  const fs::path folder = launch.program.parent_path();
  EXPECT_EQ(folder.parent_path(), temp.path());
  // The six characters at the end vary from run to run, so only their form can be checked.
  EXPECT_THAT(folder.filename().string(), ::testing::MatchesRegex("Vellico-0\\.3\\.0-updater-[A-Za-z0-9]{6}"));
  EXPECT_EQ(launch.program.filename(), "Vellico-0.3.0-installer");
  EXPECT_EQ(mode_of(folder), 0700u);
  // The owner's execute bit is what lets the file be started; group and others get no rights at
  // all.
  EXPECT_EQ(mode_of(launch.program), 0700u);
  std::ifstream in(launch.program, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), elf);

  // Without relaunch, in quiet mode, with installer arguments.
  Recorder quiet;
  // The same record is used again, so its before_exit still reports to the first recorder; `quiet`
  // receives only the launch and the exit.
  r.relaunch = false;
  r.install_mode = InstallMode::kQuiet;
  r.installer_args = {"--keep"};
  ASSERT_TRUE(install_update(r, bytes_of(elf), quiet.environment(temp.path())).has_value());
  // Launch arguments are still set in the record, but without relaunch both /R and the /ARGS tail
  // disappear. Installer arguments follow /UPDATE.
  EXPECT_EQ(quiet.launches.at(0).args, (std::vector<std::string>{"/S", "/UPDATE", "--keep"}));
}

TEST(LinuxInstall, AnythingButElfIsRefusedBeforeAnythingHappens) {
  vellico::testing::TempDir temp;
  // A Windows program, a zip archive, an ELF mark one byte short and an empty download.
  for (const std::string& data : {std::string("MZ\x90\x00 windows", 11), std::string("PK\x03\x04zip"),
                                 std::string("\x7F" "EL", 3), std::string()}) {
    Recorder recorder;
    UpdateRecord r = record();
    r.before_exit = [&] { recorder.steps.push_back("before-exit"); };
    auto result = install_update(r, bytes_of(data), recorder.environment(temp.path()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "invalid updater binary format");
    EXPECT_TRUE(recorder.steps.empty());
  }
  // The folder is shared by all four rounds, so this shows that none of them left a file or folder
  // behind.
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(LinuxInstall, AFailedStartReturnsAfterTheCleanUpAndDoesNotExit) {
  vellico::testing::TempDir temp;
  Recorder recorder;
  recorder.launch_fails = true;
  UpdateRecord r = record();
  r.before_exit = [&] { recorder.steps.push_back("before-exit"); };
  // The four mark bytes alone are enough to pass the format check. The temporary string lives
  // until the end of the full expression, so the span stays valid during the call.
  auto result = install_update(r, bytes_of(std::string("\x7F" "ELF", 4)),
                               recorder.environment(temp.path()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "no such file");
  // The before_exit callback has already run when the start fails, so a caller that gets this
  // error back has to cope with its effects.
  EXPECT_EQ(recorder.steps, (std::vector<std::string>{"before-exit", "launch"}));
}

TEST(LinuxInstall, OnlyBuildsThatCanRunTheInstallerAreOffered) {
  struct Case {
    PlatformFacts facts;
    bool installs;
  };
  const Case cases[] = {
      {{"linux", "x86_64", std::nullopt}, true},
      {{"linux", "x86_64", BundleKind::kDeb}, false},
      {{"linux", "aarch64", BundleKind::kRpm}, false},
      {{"linux", "x86_64", BundleKind::kAppImage}, false},
      {{"linux", "x86_64", BundleKind::kNsis}, false},
      {{"windows", "x86_64", BundleKind::kNsis}, true},
      {{"windows", "x86_64", BundleKind::kMsi}, true},
      {{"darwin", "aarch64", std::nullopt}, false},
  };
  // On Linux only a build without a bundle kind qualifies. The kind alone does not decide: kNsis
  // is accepted for Windows and refused for Linux.
  for (const auto& c : cases) {
    EXPECT_EQ(can_install_updates(c.facts), c.installs)
        << c.facts.os << " " << c.facts.bundle_name();
  }
}

// The stat line of a process: "pid (name) state ppid pgrp session ...".
std::vector<std::string> stat_fields(const std::string& line) {
  // The name may itself contain spaces or parentheses, so the search is for the last ')'. "42 (a)
  // b) S 1 42 42" gives S, 1, 42, 42, which puts the session id at index 3.
  std::istringstream in(line.substr(line.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

TEST(LinuxInstall, StartDetachedRunsTheProgramInASessionOfItsOwn) {
  vellico::testing::TempDir temp;
  const fs::path out = temp.path() / "stat";
  // The child records its own pid and its stat line (session id is the fourth field after the
  // name), then the arguments it received.
  const fs::path script = temp.path() / "record.sh";
  // $$ is the shell's own pid, so cat reports on the shell and not on itself. The .args file is
  // written last and serves as the sign that the other two are done.
  std::ofstream(script) << "#!/bin/sh\necho $$ > \"$1.pid\"\ncat /proc/$$/stat > \"$1\"\n"
                           "printf '%s\\n' \"$@\" > \"$1.args\"\n";
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(start_detached({script, {out.string(), "two words", "/P"}}).has_value());
  // The start does not wait for the script, so poll for at most 200 × 25 ms, or 5 seconds.
  for (int i = 0; i < 200 && !fs::exists(out.string() + ".args"); ++i) std::this_thread::sleep_for(25ms);
  // The shell creates the file before printf fills it, so existence alone does not mean the
  // content is there.
  std::this_thread::sleep_for(50ms);
  std::ifstream stat_in(out);
  std::string stat_line;
  std::getline(stat_in, stat_line);
  std::ifstream pid_in(out.string() + ".pid");
  std::string pid;
  pid_in >> pid;
  const auto fields = stat_fields(stat_line);
  ASSERT_GE(fields.size(), 4u) << stat_line;
  // A process that leads its own session has a session id equal to its pid.
  EXPECT_EQ(fields[3], pid) << "session id";
  std::ifstream args_in(out.string() + ".args");
  std::string args{std::istreambuf_iterator<char>(args_in), {}};
  EXPECT_EQ(args, out.string() + "\ntwo words\n/P\n");

  // Even though the start is detached, a program that cannot be found is reported to the caller.
  auto missing = start_detached({temp.path() / "nothing-here", {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message(), ::testing::HasSubstr("No such file"));
}

}  // namespace
}  // namespace vellico::update
