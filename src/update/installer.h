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

#include "platform/windows/installer_command.h"
#include "update/error.h"

namespace vellico::update {

enum class InstallerKind : std::uint8_t { kZip, kNsis, kMsi };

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

// The command lines and their quoting rules are the Windows layer's.
using platform::windows::InstallerCommand;
using platform::windows::InstallMode;
using platform::windows::InstallOptions;
using platform::windows::installer_argv;
using platform::windows::msi_command;
using platform::windows::msiexec_program;
using platform::windows::nsis_command;
using platform::windows::quote_msi_property_arg;
using platform::windows::quote_nsis_arg;
using platform::windows::windows_error_text;

// SYSTEMROOT from the environment; absent when unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_systemroot();

// The command for a prepared installer of `kind` (kNsis or kMsi) at `path`.
[[nodiscard]] InstallerCommand installer_command(InstallerKind kind, std::string_view path,
                                                 std::optional<std::string_view> systemroot,
                                                 const InstallOptions& options);

// A ShellExecuteW result: nothing when above 32 (the installer started), else the failure.
// `os_message` gives the system's text for a Windows error code (2, 3, 5, 8 and 11 use it).
[[nodiscard]] std::optional<Error> shell_execute_failure(
    std::intptr_t result, const std::function<std::string(int)>& os_message);

}  // namespace vellico::update
