/*
 * Sorts installer bytes by their leading signature, names the files written for them and picks the
 * command that runs them. An archive is reported as kZip, and installer_kind_from_name then tells
 * which installer one of its entries is, so a command is built for kNsis or kMsi. The functions
 * share no state, and read_systemroot alone consults the environment; its result is an argument of
 * installer_command.
 */
#include "update/installer.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "web/url/unicode.h"

namespace vellico::update {
namespace {

constexpr std::array<std::uint8_t, 8> kMsiMagic = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Spanned archives may begin with a "PK00" marker before the first local header.
constexpr std::string_view kSpannedZipMagic{"PK00PK\x03\x04", 8};

// The size test has to come first, because std::equal reads prefix.size() bytes from `data`
// without checking.
bool starts_with(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), data.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::expected<InstallerKind, Error> detect_installer_kind(std::span<const std::uint8_t> data) {
  // These are a ZIP local file header, the end record that an empty archive starts with, and the
  // spanning marker. The ZIP, MZ and MSI signatures differ in their first byte, so the order of
  // the checks does not affect the result.
  if (starts_with(data, std::string_view("PK\x03\x04", 4)) ||
      starts_with(data, std::string_view("PK\x05\x06", 4)) ||
      starts_with(data, std::string_view("PK\x07\x08", 4)) || starts_with(data, kSpannedZipMagic)) {
    return InstallerKind::kZip;
  }
  // MZ opens Windows executables in general, so kNsis here means "an .exe" and does not prove that
  // NSIS built it.
  if (starts_with(data, "MZ")) return InstallerKind::kNsis;
  if (data.size() >= kMsiMagic.size() &&
      std::equal(kMsiMagic.begin(), kMsiMagic.end(), data.begin())) {
    return InstallerKind::kMsi;
  }
  // Empty input and input shorter than a signature also end here, since each comparison checks the
  // length first.
  return std::unexpected(Error(ErrorCode::kInvalidBinaryFormat));
}

std::string temp_folder_prefix(std::string_view product_name, std::string_view version) {
  return fmt::format("{}-{}-updater-", product_name, version);
}

std::string installer_file_name(std::string_view product_name, std::string_view version,
                                InstallerKind kind) {
  // Product "App", version "1.2.0" and kMsi give "App-1.2.0-installer.msi". Every kind but kMsi
  // gets ".exe".
  return fmt::format("{}-{}-installer{}", product_name, version,
                     kind == InstallerKind::kMsi ? ".msi" : ".exe");
}

std::optional<InstallerKind> installer_kind_from_name(std::string_view file_name) {
  // The extension is what follows the last dot of a name that is not only a leading dot.
  const auto dot = file_name.rfind('.');
  // "setup.exe" has its dot at 5 and goes on with "exe"; ".exe" has it at 0 and counts as having
  // no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto extension = file_name.substr(dot + 1);
  // The comparison is case-sensitive, so "setup.EXE" yields nothing.
  if (extension == "exe") return InstallerKind::kNsis;
  if (extension == "msi") return InstallerKind::kMsi;
  return std::nullopt;
}

std::optional<std::string> read_systemroot() {
  const char* value = std::getenv("SYSTEMROOT");
  // The null test must stay on the left, since the right side reads `value` as a C string.
  if (value == nullptr || !web::url::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

InstallerCommand installer_command(InstallerKind kind, std::string_view path,
                                   std::optional<std::string_view> systemroot,
                                   const InstallOptions& options) {
  // `systemroot` matters for MSI alone and is dropped for the other branch.
  return kind == InstallerKind::kMsi ? msi_command(path, systemroot, options)
                                     : nsis_command(path, options);
}

std::optional<Error> shell_execute_failure(std::intptr_t result,
                                           const std::function<std::string(int)>& os_message) {
  auto failure = platform::windows::shell_execute_failure(result, os_message);
  if (!failure) return std::nullopt;
  // A failure of kind kSystem becomes kIo and the rest kShellExecute, so callers can tell the two
  // apart without the platform type.
  const bool system = failure->kind == platform::windows::ShellExecuteFailure::Kind::kSystem;
  return Error(system ? ErrorCode::kIo : ErrorCode::kShellExecute, std::move(failure->text));
}

}  // namespace vellico::update

