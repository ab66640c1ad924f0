// Starting a prepared update installer through the Windows shell. The update layer composes
// the command line (pure, tested everywhere) and calls this as the last step of an install.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/windows/installer_command.h"

namespace vellico::platform::win32 {

// SYSTEMROOT from the process environment as UTF-8; absent when unset, empty or not valid
// UTF-16 (msiexec is then found through the search path).
[[nodiscard]] std::optional<std::string> systemroot();

// ShellExecuteW with no parent window, the verb "open", the command's program and argument
// line, no working directory and SW_SHOW. A result above 32 means it started; any other is
// the failure's text (the system's message for the Windows error codes among them).
[[nodiscard]] std::expected<void, std::string> start_installer(
    const windows::InstallerCommand& command);

}  // namespace vellico::platform::win32
