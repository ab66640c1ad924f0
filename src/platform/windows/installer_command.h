// How the shell starts a Windows installer, as pure functions: the command line of an NSIS
// installer and of msiexec with its quoting rules, and what a failed ShellExecuteW start means.
// Free of Windows headers, so they are tested on every host; the Windows backend converts the
// strings to UTF-16 at the call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::platform::windows {

enum class InstallMode : std::uint8_t { kBasicUi, kQuiet, kPassive };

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

[[nodiscard]] InstallerCommand msi_command(std::string_view package_path,
                                           std::optional<std::string_view> systemroot,
                                           const InstallOptions& options);
[[nodiscard]] InstallerCommand nsis_command(std::string_view installer_path,
                                            const InstallOptions& options);

// The same list for an installer started directly with an argument vector (no command line to
// parse, so the launch arguments go as they are, one entry each).
[[nodiscard]] std::vector<std::string> installer_argv(const InstallOptions& options);

// Rule M: a launch argument inside the LAUNCHAPPARGS property of an MSI command line.
[[nodiscard]] std::string quote_msi_property_arg(std::string_view arg);
// Rule N: a launch argument on an NSIS installer's command line.
[[nodiscard]] std::string quote_nsis_arg(std::string_view arg);

// Why ShellExecuteW did not start the installer.
struct ShellExecuteFailure {
  enum class Kind : std::uint8_t {
    kSystem,        // a Windows error code: `text` is the system's own text for it
    kShellExecute,  // one of ShellExecuteW's own codes: `text` says what it means
  };
  Kind kind = Kind::kShellExecute;
  std::string text;
  bool operator==(const ShellExecuteFailure&) const = default;
};

// A ShellExecuteW result: nothing when above 32 (the installer started), else the failure.
// `os_message` gives the system's text for a Windows error code (2, 3, 5, 8 and 11 use it).
[[nodiscard]] std::optional<ShellExecuteFailure> shell_execute_failure(
    std::intptr_t result, const std::function<std::string(int)>& os_message);

// The system texts of the Windows error codes ShellExecuteW reports, as an English Windows
// shows them; for hosts that cannot ask the system.
[[nodiscard]] std::string windows_error_text(int code);

}  // namespace vellico::platform::windows
