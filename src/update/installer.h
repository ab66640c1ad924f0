// Windows installer preparation as pure functions: what kind of installer some bytes are,
// the names of the files written for it, its command line, and what a failed start means.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/error.h"

namespace vellico::update {

enum class InstallerKind : std::uint8_t { kZip, kNsis, kMsi };

enum class InstallMode : std::uint8_t { kBasicUi, kQuiet, kPassive };

// Decided from the first bytes only; fails with kInvalidBinaryFormat.
[[nodiscard]] std::expected<InstallerKind, Error> detect_installer_kind(
    std::span<const std::uint8_t> data);

// "{product}-{version}-updater-"; the caller appends six random alphanumeric characters.
[[nodiscard]] std::string temp_folder_prefix(std::string_view product_name,
                                             std::string_view version);

// "{product}-{version}-installer.exe" or ".msi"; `kind` is kNsis or kMsi.
[[nodiscard]] std::string installer_file_name(std::string_view product_name,
                                              std::string_view version, InstallerKind kind);

// The installed file an archive entry names, by its extension (exactly "exe" or "msi").
[[nodiscard]] std::optional<InstallerKind> installer_kind_from_name(std::string_view file_name);

struct InstallOptions {
  InstallMode mode = InstallMode::kPassive;
  std::vector<std::string> installer_args;  // `installerArgs`, in order
  std::vector<std::string> launch_args;     // the shell's own arguments without the program
  bool relaunch = true;                     // `restartAfterInstall`
};

// What ShellExecuteW is given: the program and its argument line (UTF-8 here; converted to
// UTF-16 at the call). Only ASCII characters are special to the quoting rules, so quoting
// UTF-8 gives the same line as quoting UTF-16.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
  [[nodiscard]] std::string argument_line() const;  // args joined with single spaces
};

// The Windows system folder's msiexec when SYSTEMROOT is known, else the bare name that the
// search path resolves.
[[nodiscard]] std::string msiexec_program(std::optional<std::string_view> systemroot);

// SYSTEMROOT from the environment; absent when unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_systemroot();

[[nodiscard]] InstallerCommand msi_command(std::string_view package_path,
                                           std::optional<std::string_view> systemroot,
                                           const InstallOptions& options);
[[nodiscard]] InstallerCommand nsis_command(std::string_view installer_path,
                                            const InstallOptions& options);

// The same list for an installer started directly with an argument vector (no command line to
// parse, so the launch arguments go as they are, one entry each).
[[nodiscard]] std::vector<std::string> installer_argv(const InstallOptions& options);

// The command for a prepared installer of `kind` (kNsis or kMsi) at `path`.
[[nodiscard]] InstallerCommand installer_command(InstallerKind kind, std::string_view path,
                                                 std::optional<std::string_view> systemroot,
                                                 const InstallOptions& options);

// Rule M: a launch argument inside the LAUNCHAPPARGS property of an MSI command line.
[[nodiscard]] std::string quote_msi_property_arg(std::string_view arg);
// Rule N: a launch argument on an NSIS installer's command line.
[[nodiscard]] std::string quote_nsis_arg(std::string_view arg);

// A ShellExecuteW result: nothing when above 32 (the installer started), else the failure.
// `os_message` gives the system's text for a Windows error code (2, 3, 5, 8 and 11 use it).
[[nodiscard]] std::optional<Error> shell_execute_failure(
    std::intptr_t result, const std::function<std::string(int)>& os_message);

// The system texts of the Windows error codes ShellExecuteW reports, as an English Windows
// shows them; for hosts that cannot ask the system.
[[nodiscard]] std::string windows_error_text(int code);

}  // namespace vellico::update
