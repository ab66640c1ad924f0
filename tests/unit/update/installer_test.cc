// Installer kinds, file names, the command line chosen by kind, SYSTEMROOT and the update errors of
// a failed start.
#include "update/installer.h"

#include <gtest/gtest.h>

#include <string>

namespace vellico::update {
namespace {

// Checks the decisions made around an installer before it runs: its kind from the leading bytes or
// from the file name, the names built for it on disk, and the command line that suits the kind.
// The kind is the link between them, since it selects both the extension and the program to start.
// The remaining tests cover reading SYSTEMROOT and turning a ShellExecute result into an error or
// into none.
std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(InstallerKind, DecidedByTheFirstBytes) {
  struct Case {
    std::string data;
    std::optional<InstallerKind> kind;
  };
  // "PK00" in front is skipped only when a local file header follows, so the same prefix before an
  // end record is refused. MSI needs all eight bytes of its mark, while two are enough for MZ.
  const Case cases[] = {
      {std::string("PK\x03\x04rest", 8), InstallerKind::kZip},
      {std::string("PK\x05\x06", 4), InstallerKind::kZip},  // an empty archive
      {std::string("PK\x07\x08", 4), InstallerKind::kZip},
      {std::string("PK00PK\x03\x04", 8), InstallerKind::kZip},
      {std::string("PK00PK\x05\x06", 8), std::nullopt},
      {std::string("PK\x03", 3), std::nullopt},
      {"MZ", InstallerKind::kNsis},
      {"MZ\x90\x00", InstallerKind::kNsis},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), InstallerKind::kMsi},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
      {"mz", std::nullopt},
      {"M", std::nullopt},
      {"", std::nullopt},
      {"<html>Not Found</html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto kind = detect_installer_kind(bytes(c.data));
    // A case without a kind expects the same message that install_update gives on Linux for a file
    // that is not ELF.
    if (c.kind) {
      ASSERT_TRUE(kind.has_value());
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind.has_value());
      EXPECT_EQ(kind.error().message(), "invalid updater binary format");
    }
  }
}

TEST(InstallerNames, FolderPrefixAndBareInstaller) {
  // The prefix ends in a dash because a random part follows it in the real folder name.
  EXPECT_EQ(temp_folder_prefix("Vellico", "0.3.0"), "Vellico-0.3.0-updater-");
  EXPECT_EQ(installer_file_name("Vellico", "0.3.0", InstallerKind::kNsis),
            "Vellico-0.3.0-installer.exe");
  // The pre-release part contains a dot and a dash of its own and is kept whole; the extension
  // comes from the kind alone.
  EXPECT_EQ(installer_file_name("Vellico", "0.3.0-beta.1", InstallerKind::kMsi),
            "Vellico-0.3.0-beta.1-installer.msi");
}

TEST(InstallerNames, ExtensionIsExactAndCaseSensitive) {
  EXPECT_EQ(installer_kind_from_name("setup.exe"), InstallerKind::kNsis);
  // Only the part after the last dot counts, so "x64" is ignored here and "setup.exe.txt" below is
  // no installer.
  EXPECT_EQ(installer_kind_from_name("Vellico.x64.msi"), InstallerKind::kMsi);
  EXPECT_EQ(installer_kind_from_name("SETUP.EXE"), std::nullopt);
  EXPECT_EQ(installer_kind_from_name("setup.Msi"), std::nullopt);
  EXPECT_EQ(installer_kind_from_name("setup.exe.txt"), std::nullopt);
  EXPECT_EQ(installer_kind_from_name("exe"), std::nullopt);
  EXPECT_EQ(installer_kind_from_name(".exe"), std::nullopt);  // a dot file has no extension
}

InstallOptions options(InstallMode mode, bool relaunch,
                       std::vector<std::string> installer_args = {}) {
  return {mode, std::move(installer_args), {"--flag", "C:\\My Files\\x"}, relaunch};
}

TEST(InstallerCommand, ChosenByKind) {
  const InstallOptions opts = options(InstallMode::kPassive, true);
  // An MSI package is opened by msiexec, so the file becomes an argument. Without a SYSTEMROOT the
  // program is the bare name.
  const auto msi = installer_command(InstallerKind::kMsi, "x.msi", std::nullopt, opts);
  EXPECT_EQ(msi.program, "msiexec.exe");
  EXPECT_TRUE(msi.argument_line().starts_with("/i x.msi /passive"));
  // An NSIS installer is itself the program, and the Windows folder passed here leaves that
  // unchanged.
  const auto nsis = installer_command(InstallerKind::kNsis, "x.exe", "C:\\Windows", opts);
  EXPECT_EQ(nsis.program, "x.exe");
  EXPECT_TRUE(nsis.argument_line().starts_with("/P /UPDATE /R /ARGS"));
}

TEST(InstallerCommand, SystemRootFromTheEnvironment) {
  ::unsetenv("SYSTEMROOT");
  // The environment belongs to the whole process, so the variable is cleared first, whatever the
  // test run inherited, and again at the end.
  EXPECT_EQ(read_systemroot(), std::nullopt);
  ::setenv("SYSTEMROOT", "D:\\Win", 1);
  EXPECT_EQ(read_systemroot(), "D:\\Win");
  ::setenv("SYSTEMROOT", "D:\\\xff", 1);  // not valid text
  // The byte 0xFF never occurs in UTF-8; such a value is treated as if the variable were not set.
  EXPECT_EQ(read_systemroot(), std::nullopt);
  ::unsetenv("SYSTEMROOT");
}

TEST(ShellExecuteResult, SystemCodesAreIoErrorsAndTheRestShellExecuteErrors) {
  // Stands in for the system's message lookup; the "os:" prefix reveals which errors took their
  // text from it.
  auto os = [](int code) { return "os:" + std::to_string(code); };
  const auto missing = shell_execute_failure(2, os);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, Error(ErrorCode::kIo, "os:2"));
  // Code 26 has a fixed text of its own, so the lookup is not used.
  const auto sharing = shell_execute_failure(26, os);
  ASSERT_TRUE(sharing.has_value());
  EXPECT_EQ(*sharing, Error(ErrorCode::kShellExecute, "a sharing violation occurred"));
  EXPECT_EQ(sharing->message(), "a sharing violation occurred");
  // ShellExecute reports success with values above 32, so 33 is the lowest one that gives no
  // error.
  EXPECT_EQ(shell_execute_failure(33, os), std::nullopt);
}

}  // namespace
}  // namespace vellico::update
