// The file work of installing: a fresh folder under the temporary directory, the installer
// written into it, or a ZIP archive unpacked into it and its installer found.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "update/error.h"
#include "update/installer.h"

namespace vellico::update {

// A new folder "{product}-{version}-updater-XXXXXX" inside `parent` (made absolute against
// the current directory when relative), readable only by the current user.
[[nodiscard]] std::expected<std::filesystem::path, Error> create_update_folder(
    const std::filesystem::path& parent, std::string_view product_name, std::string_view version);

// The system's temporary directory as an absolute path.
[[nodiscard]] std::expected<std::filesystem::path, Error> system_temp_directory();

// Writes `data` as the bare installer file inside `folder`; returns its path.
[[nodiscard]] std::expected<std::filesystem::path, Error> write_installer(
    const std::filesystem::path& folder, std::string_view product_name, std::string_view version,
    InstallerKind kind, std::span<const std::uint8_t> data);

// Unpacks a whole ZIP archive into `folder`. Every entry is checked before anything is
// written: an entry whose name is absolute, has a drive letter, climbs with "..", or that is a
// symbolic link refuses the whole archive, so nothing can land outside `folder`.
[[nodiscard]] std::expected<void, Error> extract_zip(std::span<const std::uint8_t> data,
                                                     const std::filesystem::path& folder);

// Why an entry name may not be unpacked, or nothing when it may.
[[nodiscard]] std::optional<std::string> unsafe_entry_reason(std::string_view name);

struct FoundInstaller {
  std::filesystem::path path;
  InstallerKind kind;
};

// The first top-level entry of `folder` named *.exe or *.msi, in listing order; fails with
// kBinaryNotInArchive.
[[nodiscard]] std::expected<FoundInstaller, Error> find_installer(
    const std::filesystem::path& folder);

struct PreparedInstaller {
  std::filesystem::path folder;  // the update folder made for this install
  FoundInstaller installer;
};

// Steps before a launch: decide the kind from the bytes, make the update folder inside
// `temp_dir`, then write the bare installer or unpack the archive and find its installer.
[[nodiscard]] std::expected<PreparedInstaller, Error> prepare_installer(
    std::span<const std::uint8_t> data, const std::filesystem::path& temp_dir,
    std::string_view product_name, std::string_view version);

}  // namespace vellico::update
