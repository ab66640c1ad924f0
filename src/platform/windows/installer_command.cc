/*
 * Builds the program and arguments that start an MSI or NSIS installer, and explains a failed
 * start. Install options are turned into switches in a fixed order, and launch arguments are added
 * only when a relaunch is wanted. Each installer kind has its own quoting, because its command
 * line is parsed differently; the argument-vector form shares the NSIS list but skips the quoting.
 * Pieces are quoted before they are joined, since joining only puts spaces between them.
 */
#include "platform/windows/installer_command.h"

#include <fmt/format.h>

#include <utility>

namespace vellico::platform::windows {
namespace {

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += pieces[i];
  }
  return out;
}

}  // namespace

std::string InstallerCommand::argument_line() const {
  return join(args);
}

std::string msiexec_program(std::optional<std::string_view> systemroot) {
  if (!systemroot) return "msiexec.exe";
  return fmt::format("{}\\System32\\msiexec.exe", *systemroot);
}

// The result sits inside the quoted LAUNCHAPPARGS value, where a doubled quote stands for one
// literal quote. So `a b` becomes `""a b""`, which the property holds as `"a b"`.
std::string quote_msi_property_arg(std::string_view arg) {
  // Four quotes are two literal ones inside the property, so an empty argument survives as an
  // empty quoted pair.
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"') {
      // One quote in the argument becomes two literal quotes in the property's value.
      escaped += "\"\"\"\"";
    } else {
      escaped.push_back(c);
    }
  }
  // For an option with a value only the part after the first '=' is quoted: `-name=a b` becomes
  // `-name=""a b""`.
  const auto equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos) {
    return fmt::format("{}=\"\"{}\"\"", escaped.substr(0, equals), escaped.substr(equals + 1));
  }
  return fmt::format("\"\"{}\"\"", escaped);
}

std::string quote_nsis_arg(std::string_view arg) {
  // A slash also forces quotes, so a launch argument `/S` is written as `"/S"`, unlike the
  // installer's own bare switch.
  const bool enclose = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (enclose) out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The run before the quote has already been copied once. For two backslashes and a quote,
      // three more are added, giving five: two literal backslashes and an escaped quote.
      if (c == '"') out.append(backslashes + 1, '\\');  // double the run, escape the quote
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (enclose) {
    // Trailing backslashes are doubled only when a closing quote follows: `C:\my dir\` becomes
    // `"C:\my dir\\"`.
    out.append(backslashes, '\\');  // the closing quote must not be escaped
    out.push_back('"');
  }
  return out;
}

InstallerCommand msi_command(std::string_view package_path,
                             std::optional<std::string_view> systemroot,
                             const InstallOptions& options) {
  InstallerCommand command{msiexec_program(systemroot), {}};
  auto& args = command.args;
  args.emplace_back("/i");
  args.emplace_back(package_path);
  switch (options.mode) {
    case InstallMode::kBasicUi:
      args.emplace_back("/qb+");
      break;
    case InstallMode::kQuiet:
      args.emplace_back("/quiet");
      break;
    case InstallMode::kPassive:
      args.emplace_back("/passive");
      break;
  }
  args.emplace_back("/promptrestart");
  args.insert(args.end(), options.installer_args.begin(), options.installer_args.end());
  if (options.relaunch) {
    args.emplace_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> quoted;
    for (const auto& arg : options.launch_args) quoted.push_back(quote_msi_property_arg(arg));
    // The launch arguments form one property, so the outer quotes go around the joined list: `a b`
    // and `c` give `LAUNCHAPPARGS="""a b"" c"`.
    args.push_back(fmt::format("LAUNCHAPPARGS=\"{}\"", join(quoted)));
  }
  return command;
}

namespace {

// The NSIS argument list; `quote` writes each launch argument.
std::vector<std::string> nsis_style_arguments(const InstallOptions& options,
                                              std::string (*quote)(std::string_view)) {
  std::vector<std::string> args;
  switch (options.mode) {
    case InstallMode::kBasicUi:
      break;
    case InstallMode::kQuiet:
      args.emplace_back("/S");
      break;
    case InstallMode::kPassive:
      args.emplace_back("/P");
      break;
  }
  args.emplace_back("/UPDATE");
  if (options.relaunch) {
    // With the basic UI no /R is sent, but /ARGS and the launch arguments still are.
    if (options.mode != InstallMode::kBasicUi) args.emplace_back("/R");
    args.emplace_back("/ARGS");
    for (const auto& arg : options.launch_args) args.push_back(quote(arg));
  }
  args.insert(args.end(), options.installer_args.begin(), options.installer_args.end());
  return args;
}

std::string unquoted(std::string_view arg) { return std::string(arg); }

}  // namespace

InstallerCommand nsis_command(std::string_view installer_path, const InstallOptions& options) {
  return {std::string(installer_path), nsis_style_arguments(options, &quote_nsis_arg)};
}

std::vector<std::string> installer_argv(const InstallOptions& options) {
  return nsis_style_arguments(options, &unquoted);
}

std::optional<ShellExecuteFailure> shell_execute_failure(
    std::intptr_t result, const std::function<std::string(int)>& os_message) {
  // ShellExecuteW returns a value above 32 on success, else an SE_ERR_* or Windows error code.
  constexpr std::intptr_t kLastFailureCode = 32;
  if (result > kLastFailureCode) return std::nullopt;
  auto failure = [](std::string text) {
    return ShellExecuteFailure{ShellExecuteFailure::Kind::kShellExecute, std::move(text)};
  };
  switch (result) {
    case 0:
      return failure("the system is out of memory or resources");
    case 2:
    // These values are also plain Windows error codes, so the text comes from `os_message`, which
    // must hold a callable here.
    case 3:
    case 5:
    case 8:
    case 11:
      return ShellExecuteFailure{ShellExecuteFailure::Kind::kSystem,
                                 os_message(static_cast<int>(result))};
    case 26:
      return failure("a sharing violation occurred");
    case 27:
    case 31:
      return failure("no application is associated with the installer");
    case 28:
    case 29:
    case 30:
      return failure("the DDE transaction failed");
    case 32:
      return failure("the specified DLL was not found");
    // Takes the remaining values up to 32, negative ones included, so a failure always carries
    // some text.
    default:
      return failure(fmt::format("ShellExecuteW failed with code {}", result));
  }
}

std::string windows_error_text(int code) {
  switch (code) {
    case 2:
      return "The system cannot find the file specified.";
    case 3:
      return "The system cannot find the path specified.";
    case 5:
      return "Access is denied.";
    case 8:
      return "Not enough memory resources are available to process this command.";
    case 11:
      return "An attempt was made to load a program with an incorrect format.";
    default:
      return fmt::format("Windows error {}", code);
  }
}

}  // namespace vellico::platform::windows
