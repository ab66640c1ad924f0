// Installing a verified update on this system: the installer written into a fresh private
// folder, the host's clean-up before exit, the installer started on its own, and the shell's
// exit. Linux starts an ELF executable directly; the Windows command lines stay pure functions
// in installer.h for the Windows backend.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/error.h"
#include "update/platform_facts.h"
#include "update/update_record.h"

namespace vellico::update {

// The ELF magic number: 7F 'E' 'L' 'F'.
[[nodiscard]] bool is_elf_executable(std::span<const std::uint8_t> data);

// Whether this build can install what its update server offers it. On Linux only a build
// without a bundle kind installs (an ELF installer); a package-managed build (DEB, RPM,
// AppImage) is updated by other means, and an NSIS or MSI installer cannot run here.
[[nodiscard]] bool can_install_updates(const PlatformFacts& platform);

struct LaunchRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
};

struct InstallEnvironment {
  // Where the update folder is made: the system's temporary directory.
  std::filesystem::path temp_dir;
  // Starts the installer without waiting for it.
  std::function<std::expected<void, Error>(const LaunchRequest&)> launch;
  // Ends the shell once the installer runs; does not return in the product.
  std::function<void()> exit_process;
};

// The installer file's name inside its update folder: "{product}-{version}-installer".
[[nodiscard]] std::string linux_installer_file_name(std::string_view product_name,
                                                    std::string_view version);

// An ELF installer: a new update folder (mode 0700) holding the installer (mode 0700), the
// record's before-exit hook, the start with the NSIS-style arguments, then exit_process().
// Any other data fails with kInvalidBinaryFormat before anything is written. Returns only
// through failure unless exit_process returns.
[[nodiscard]] std::expected<void, Error> install_update(const UpdateRecord& record,
                                                        std::span<const std::uint8_t> verified,
                                                        const InstallEnvironment& environment);

// The environment of the running shell: the system's temporary directory, start_detached and
// an immediate exit with code 0.
[[nodiscard]] std::expected<InstallEnvironment, Error> system_install_environment();

// Starts `request` in a session of its own (no shell, no controlling terminal), with this
// process's environment, and does not wait for it.
[[nodiscard]] std::expected<void, Error> start_detached(const LaunchRequest& request);

// The running process's arguments without the program, and the running executable's path.
[[nodiscard]] std::vector<std::string> own_launch_arguments();
[[nodiscard]] std::optional<std::filesystem::path> own_executable_path();

}  // namespace vellico::update
