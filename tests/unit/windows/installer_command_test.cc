// The installer command lines, their quoting rules and the meaning of ShellExecuteW's results.
#include "platform/windows/installer_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellico::platform::windows {
namespace {

// The result goes inside the quoted LAUNCHAPPARGS="..." property, so an enclosing quote is written
// as two and a quote within the argument as four. In say "hi" the last inner quote and the closing
// one thus make six in a row. Empty text still gets its enclosing pair, or the argument would
// vanish. After a leading "-" only the part behind "=" is enclosed.
TEST(QuotingRuleM, MsiPropertyArguments) {
  const std::pair<std::string, std::string> cases[] = {
      {"--flag", "--flag"},
      {"C:\\My Files\\x", "\"\"C:\\My Files\\x\"\""},
      {"-name=a b", "-name=\"\"a b\"\""},
      {"", "\"\"\"\""},
      {"say \"hi\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
      {"a\"b", "\"\"a\"\"\"\"b\"\""},
      {"-x=\"q\"", "-x=\"\"\"\"\"\"q\"\"\"\"\"\""},
      {"-no-equals and space", "\"\"-no-equals and space\"\""},
      {"key=a b", "\"\"key=a b\"\""},  // "=" counts only after a leading "-"
      {"tab\there", "tab\there"},      // only space and quote force quoting
  };
  for (const auto& [arg, expected] : cases) {
    EXPECT_EQ(quote_msi_property_arg(arg), expected) << arg;
  }
}

// Empty text, a space, a tab or the slash of /S leads to enclosure; a quote alone is only escaped.
// Backslashes matter just before a quote: the one in back\"slash is doubled and a third escapes
// the quote. A trailing run is doubled only when a closing quote follows, which it would otherwise
// escape.
TEST(QuotingRuleN, NsisArguments) {
  const std::pair<std::string, std::string> cases[] = {
      {"--flag", "--flag"},
      {"C:\\My Files\\x", "\"C:\\My Files\\x\""},
      {"", "\"\""},
      {"a\tb", "\"a\tb\""},
      {"/S", "\"/S\""},
      {"C:\\dir\\", "C:\\dir\\"},              // not enclosed: trailing backslash kept
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // enclosed: trailing backslash doubled
      {"say\"hi", "say\\\"hi"},
      {"back\\\"slash", "back\\\\\\\"slash"},  // the run before a quote is doubled
      {"a\\\\b", "a\\\\b"},                    // backslashes elsewhere are literal
  };
  for (const auto& [arg, expected] : cases) {
    EXPECT_EQ(quote_nsis_arg(arg), expected) << arg;
  }
}

// Supplies two launch arguments, one plain and one with a space, so a line that carries them shows
// the quoting too. Without relaunch they must not appear.
InstallOptions options(InstallMode mode, bool relaunch,
                       std::vector<std::string> installer_args = {}) {
  return {mode, std::move(installer_args), {"--flag", "C:\\My Files\\x"}, relaunch};
}

// One command line: its options and the argument line they give.
struct CommandCase {
  std::string name;
  InstallOptions options;
  std::string line;
};

// The order is mode switch, /UPDATE, /R, /ARGS with the launch arguments, then the installer
// arguments, unquoted and last, as NSIS needs for /D=. Basic UI has no mode switch and no /R but
// keeps /ARGS.
TEST(InstallerCommand, Nsis) {
  const CommandCase cases[] = {
      {"passive, relaunch", options(InstallMode::kPassive, true),
       "/P /UPDATE /R /ARGS --flag \"C:\\My Files\\x\""},
      {"quiet, relaunch, installer args", options(InstallMode::kQuiet, true, {"/D=C:\\Apps"}),
       "/S /UPDATE /R /ARGS --flag \"C:\\My Files\\x\" /D=C:\\Apps"},
      {"basicUi, relaunch: no /R", options(InstallMode::kBasicUi, true),
       "/UPDATE /ARGS --flag \"C:\\My Files\\x\""},
      {"passive, restartAfterInstall false", options(InstallMode::kPassive, false, {"/extra"}),
       "/P /UPDATE /extra"},
      {"basicUi, no relaunch", options(InstallMode::kBasicUi, false), "/UPDATE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto command = nsis_command("C:\\Temp\\Vellico-0.3.0-installer.exe", c.options);
    EXPECT_EQ(command.program, "C:\\Temp\\Vellico-0.3.0-installer.exe");
    EXPECT_EQ(command.argument_line(), c.line);
  }
}

// Here the installer arguments come before the launch properties, which only relaunch adds. A line
// can end in three quotes: two close the argument, one closes the property.
TEST(InstallerCommand, Msi) {
  const std::string path = "C:\\Temp\\Vellico-0.3.0-installer.msi";
  const CommandCase cases[] = {
      {"passive, relaunch", options(InstallMode::kPassive, true),
       "/i " + path +
           " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"C:\\My "
           "Files\\x\"\"\""},
      {"basicUi, installer args, no relaunch",
       options(InstallMode::kBasicUi, false, {"A=1", "B=2"}),
       "/i " + path + " /qb+ /promptrestart A=1 B=2"},
      {"quiet, relaunch", options(InstallMode::kQuiet, true, {"A=1"}),
       "/i " + path +
           " /quiet /promptrestart A=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"C:\\My "
           "Files\\x\"\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msi_command(path, "C:\\Windows", c.options).argument_line(), c.line);
  }
  // Without launch arguments the property is still written, as an empty pair of quotes.
  InstallOptions no_args = options(InstallMode::kPassive, true);
  no_args.launch_args.clear();
  EXPECT_EQ(msi_command(path, "C:\\Windows", no_args).argument_line(),
            "/i " + path + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(InstallerCommand, MsiexecFromSystemRoot) {
  // A known system root gives the full path, so no search decides which msiexec runs; without one
  // only the bare name is left.
  const InstallOptions opts = options(InstallMode::kPassive, false);
  EXPECT_EQ(msi_command("x.msi", "C:\\Windows", opts).program,
            "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi_command("x.msi", std::nullopt, opts).program, "msiexec.exe");
}

TEST(ShellExecuteResult, MessageTable) {
  // This formatter echoes its code, so the table shows which codes are looked up as system errors
  // (2, 3, 5, 8, 11) and which get a text of their own.
  auto os = [](int code) { return "os:" + std::to_string(code); };
  const std::pair<std::intptr_t, std::string> failures[] = {
      {0, "the system is out of memory or resources"},
      {2, "os:2"},
      {3, "os:3"},
      {5, "os:5"},
      {8, "os:8"},
      {11, "os:11"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {-5, "ShellExecuteW failed with code -5"},
  };
  for (const auto& [result, text] : failures) {
    auto failure = shell_execute_failure(result, os);
    ASSERT_TRUE(failure.has_value()) << result;
    EXPECT_EQ(failure->text, text);
    // The expected kind follows from the expected text, so the table needs no column for it.
    const bool system = text.starts_with("os:");
    EXPECT_EQ(failure->kind, system ? ShellExecuteFailure::Kind::kSystem
                                    : ShellExecuteFailure::Kind::kShellExecute);
  }
  // ShellExecuteW reports success with a value above 32, so 33 is the first that is no failure.
  EXPECT_EQ(shell_execute_failure(33, os), std::nullopt);
  EXPECT_EQ(shell_execute_failure(42, os), std::nullopt);
  EXPECT_EQ(windows_error_text(2), "The system cannot find the file specified.");
}

}  // namespace
}  // namespace vellico::platform::windows
