/*
 * Installs a verified update on Linux by writing it as a private executable, starting it in its
 * own session and ending the shell. install_update() sets the order: check the bytes, make the
 * folder, write the file, run the clean-up hook, launch, exit. Launch and exit come in through the
 * environment argument, which system_install_environment() fills with the real ones. The remaining
 * functions decide whether a build can update itself and read the process's own arguments and path
 * from /proc.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "update/archive.h"
#include "update/install.h"

// POSIX leaves this declaration to the program; start_detached() passes it on so the installer
// gets the shell's environment.
extern char** environ;

namespace vellico::update {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 4> kElfMagic = {0x7F, 'E', 'L', 'F'};
// Owner may read, write and run; nobody else may touch the installer or its folder.
constexpr mode_t kPrivateMode = 0700;

// Takes the error number as an argument because the posix_spawn functions return it, while open()
// and write() leave it in errno.
Error os_error(int error, const fs::path& path) {
  return Error(ErrorCode::kIo, std::string(std::strerror(error)) + ": " + path.string());
}

// Creates `path` (which must not exist) readable and runnable by the owner only, with `data`.
std::expected<void, Error> write_private_executable(const fs::path& path,
                                                    std::span<const std::uint8_t> data) {
  // O_EXCL with O_CREAT makes the call fail if anything already has this name, a symbolic link
  // included, so no existing file is overwritten. The descriptor must be closed before the launch,
  // since Linux refuses to run a file that is open for writing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        kPrivateMode);
  if (fd < 0) return std::unexpected(os_error(errno, path));
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    // Interrupted before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may change errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(os_error(error, path));
    }
    // write() may take fewer bytes than offered; the loop goes on from where it stopped.
    written += static_cast<std::size_t>(n);
  }
  // The umask may have narrowed the mode; the owner must be able to run it.
  if (::fchmod(fd, kPrivateMode) != 0 || ::close(fd) != 0) {
    return std::unexpected(os_error(errno, path));
  }
  return {};
}

}  // namespace

bool is_elf_executable(std::span<const std::uint8_t> data) {
  // The size test comes first so that data shorter than four bytes is refused without being read
  // past its end.
  return data.size() >= kElfMagic.size() &&
         std::equal(kElfMagic.begin(), kElfMagic.end(), data.begin());
}

// Judges the facts passed in, not the system this was compiled for. "linux" without a bundle gives
// true and with a DEB bundle false, "windows" with an MSI bundle gives true, and a system such as
// "darwin" gives false.
bool can_install_updates(const PlatformFacts& platform) {
  if (platform.os == "linux") return !platform.bundle.has_value();
  if (platform.os == "windows") {
    return !platform.bundle || *platform.bundle == BundleKind::kNsis ||
           *platform.bundle == BundleKind::kMsi;
  }
  return false;
}

std::string linux_installer_file_name(std::string_view product_name, std::string_view version) {
  return std::string(product_name) + "-" + std::string(version) + "-installer";
}

std::expected<void, Error> install_update(const UpdateRecord& record,
                                          std::span<const std::uint8_t> verified,
                                          const InstallEnvironment& environment) {
  // Stands before the folder is made, so refused data leaves nothing on disk and the clean-up hook
  // does not run.
  if (!is_elf_executable(verified)) return std::unexpected(Error(ErrorCode::kInvalidBinaryFormat));
  auto folder = create_update_folder(environment.temp_dir, record.product_name, record.version);
  if (!folder) return std::unexpected(folder.error());
  const fs::path installer = *folder / linux_installer_file_name(record.product_name,
                                                                 record.version);
  if (auto written = write_private_executable(installer, verified); !written) return written;
  // The clean-up runs before the start, whether or not the start then succeeds.
  if (record.before_exit) record.before_exit();
  if (auto started = environment.launch({installer, installer_argv(record.install_options())});
      !started) {
    return started;
  }
  environment.exit_process();
  return {};
}

std::expected<InstallEnvironment, Error> system_install_environment() {
  auto temp = system_temp_directory();
  if (!temp) return std::unexpected(temp.error());
  return InstallEnvironment{
      .temp_dir = std::move(*temp),
      .launch = &start_detached,
      .exit_process =
          [] {
            // _Exit() runs no destructors or atexit handlers and leaves stdio buffers unwritten,
            // so the streams are flushed by hand. Other clean-up has to happen earlier, in the
            // record's before_exit hook.
            std::fflush(nullptr);
            std::_Exit(0);
          },
  };
}

std::expected<void, Error> start_detached(const LaunchRequest& request) {
  posix_spawnattr_t attr;
  if (const int rc = posix_spawnattr_init(&attr); rc != 0) {
    return std::unexpected(os_error(rc, request.program));
  }
  // Its own session: the installer outlives the shell and any terminal it was started from.
  // A clean signal mask and default dispositions: nothing the shell blocked carries over.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask and the signal set stored above take effect only if their flags are named here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> args;
  args.reserve(request.args.size() + 1);
  args.push_back(request.program.string());
  args.insert(args.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  // The pointers lead into `args`, so they are taken only once that vector is complete, and it
  // must stay unchanged until posix_spawn() returns. The closing null marks the end of the list.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, request.program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error(rc, request.program));
  return {};
}

// The kernel ends each argument with a NUL. "app\0--x\0" splits into "app" and "--x", and dropping
// the first leaves {"--x"}. An empty argument is kept as an empty string, and an unreadable file
// gives an empty list.
std::vector<std::string> own_launch_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, and the caller then gets no path.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace vellico::update
