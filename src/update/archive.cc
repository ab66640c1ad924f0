/*
 * Turns the bytes of an update into an installer file on disk. prepare_installer drives it: the
 * kind is detected from the bytes, a new folder is made under the given directory, and the data is
 * then either written there as one file or, for a zip, unpacked and searched for an installer by
 * file name. A zip is handled in two passes, so the checks on every entry finish before the first
 * file is written. Failed file and zip calls are reported as an Error with the system's or
 * libzip's message.
 */
#include "update/archive.h"

#include <fmt/core.h>
#include <sodium.h>
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

namespace vellico::update {
namespace fs = std::filesystem;
namespace {

// 62 characters in 6 places give about 56.8 billion names for one prefix.
constexpr std::size_t kRandomSuffixLength = 6;
// A clash with an existing folder is astronomically unlikely; a few tries bound the loop.
constexpr int kFolderAttempts = 16;
constexpr std::size_t kCopyBufferBytes = 64 * 1024;

Error io_error(const std::error_code& ec, const fs::path& path) {
  return Error(ErrorCode::kIo, fmt::format("{}: {}", ec.message(), path.string()));
}

// After a failed stream operation errno holds the system's reason, when it set one.
Error last_io_error(const fs::path& path) {
  return io_error(std::error_code(errno != 0 ? errno : EIO, std::generic_category()), path);
}

std::string random_alphanumeric(std::size_t length) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  if (sodium_init() < 0) return out;
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))]);
  }
  return out;
}

std::expected<void, Error> write_file(const fs::path& path, std::span<const std::uint8_t> data) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out)
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  // close() flushes what is still buffered, so a full disk may show only here; the stream is
  // therefore tested again afterwards.
  if (out) out.close();
  if (!out) return std::unexpected(last_io_error(path));
  return {};
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

Error archive_error(zip_error_t* error) {
  // The message text belongs to `error`, so the result is built before zip_error_fini releases it.
  Error result(ErrorCode::kArchive, zip_error_strerror(error));
  zip_error_fini(error);
  return result;
}

Error archive_error(zip_t* archive) {
  return Error(ErrorCode::kArchive, zip_strerror(archive));
}

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  // Unix-made archives keep the st_mode in the high 16 bits of the external attributes.
  constexpr zip_uint32_t kFileTypeMask = 0170000;
  constexpr zip_uint32_t kSymlinkType = 0120000;
  // A mode of 0120777 masks to 0120000 and is a link; 0100644 masks to 0100000 and is a regular
  // file. The bits are read as a mode only when the entry says it was made on Unix.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kFileTypeMask) == kSymlinkType;
}

std::expected<void, Error> extract_entry(zip_t* archive, zip_uint64_t index,
                                         const fs::path& target) {
  ZipFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(archive_error(archive));
  errno = 0;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(last_io_error(target));
  std::vector<char> buffer(kCopyBufferBytes);
  while (true) {
    // Gives 0 at the end and -1 on failure. Read failures are recorded on the file handle, a
    // failed open on the archive.
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(Error(ErrorCode::kArchive, zip_file_strerror(file.get())));
    if (n == 0) break;
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    if (!out) return std::unexpected(last_io_error(target));
  }
  out.close();
  if (!out) return std::unexpected(last_io_error(target));
  return {};
}

}  // namespace

std::expected<fs::path, Error> system_temp_directory() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(io_error(ec, dir));
  // Made absolute so that a later change of the working directory does not move it.
  dir = fs::absolute(dir, ec);
  if (ec) return std::unexpected(io_error(ec, dir));
  return dir;
}

std::expected<fs::path, Error> create_update_folder(const fs::path& parent,
                                                    std::string_view product_name,
                                                    std::string_view version) {
  std::error_code ec;
  const fs::path base = fs::absolute(parent, ec);
  if (ec) return std::unexpected(io_error(ec, parent));
  const std::string prefix = temp_folder_prefix(product_name, version);
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    fs::path folder = base / (prefix + random_alphanumeric(kRandomSuffixLength));
    // create_directory reports false for an existing folder: never reuse one we did not make.
    if (fs::create_directory(folder, ec)) {
      // Replaces the default mode with 0700 on POSIX systems, leaving access to the owner alone.
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) return std::unexpected(io_error(ec, folder));
      return folder;
    }
    // Reached when the folder was not made. Without an error the name was already taken and the
    // next round draws another; with one, such as a missing parent, retrying would not help.
    if (ec) return std::unexpected(io_error(ec, folder));
  }
  return std::unexpected(io_error(std::make_error_code(std::errc::file_exists), base / prefix));
}

std::expected<fs::path, Error> write_installer(const fs::path& folder,
                                               std::string_view product_name,
                                               std::string_view version, InstallerKind kind,
                                               std::span<const std::uint8_t> data) {
  fs::path path = folder / installer_file_name(product_name, version, kind);
  if (auto written = write_file(path, data); !written) return std::unexpected(written.error());
  return path;
}

// Returns the reason as a phrase that completes "archive entry `x` ...", or nothing. Each step
// between separators is compared whole: `a/../b` is refused though it would end up inside the
// folder, while `a..b` passes. A final separator leaves an empty rest, which ends the loop.
std::optional<std::string> unsafe_entry_reason(std::string_view name) {
  if (name.empty()) return "has an empty name";
  if (name.front() == '/' || name.front() == '\\') return "has an absolute path";
  const bool drive_letter =
      name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive_letter) return "names a drive";
  // Windows reads both separators, so either may introduce a ".." step.
  std::string_view rest = name;
  while (true) {
    const auto at = rest.find_first_of("/\\");
    if (rest.substr(0, at) == "..") return "leaves the extraction folder";
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return std::nullopt;
}

std::expected<void, Error> extract_zip(std::span<const std::uint8_t> data, const fs::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free `data`, which it reads in place, so the bytes must stay valid
  // until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) return std::unexpected(archive_error(&error));
  ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // A failed open does not take over the source, so it is freed here; after a successful one the
    // archive owns it.
    zip_source_free(source);
    return std::unexpected(archive_error(&error));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return std::unexpected(archive_error(archive.get()));
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(archive.get(), i, 0);
    if (raw == nullptr) return std::unexpected(archive_error(archive.get()));
    std::string name(raw);
    auto reason = unsafe_entry_reason(name);
    if (!reason && is_symlink_entry(archive.get(), i)) reason = "is a symbolic link";
    if (reason) {
      return std::unexpected(
          Error(ErrorCode::kArchive, fmt::format("archive entry `{}` {}", name, *reason)));
    }
    // An entry either gets here or ends the function, so names[i] belongs to entry i of the
    // archive, which the second pass relies on.
    names.push_back(std::move(name));
  }

  for (zip_uint64_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const fs::path target = folder / fs::path(name).relative_path();
    std::error_code ec;
    // back() is valid because the first pass refused empty names. A trailing separator marks a
    // folder entry, which has no content to write.
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(io_error(ec, target));
      continue;
    }
    // An archive need not list its folders, so the parents are made from the file's own path.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(io_error(ec, target.parent_path()));
    if (auto done = extract_entry(archive.get(), i, target); !done) return done;
  }
  return {};
}

std::expected<FoundInstaller, Error> find_installer(const fs::path& folder) {
  std::error_code ec;
  // Looks at the folder's top level only and returns the first match, in whatever order the file
  // system lists entries.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (auto kind = installer_kind_from_name(entry.path().filename().string())) {
      return FoundInstaller{entry.path(), *kind};
    }
  }
  if (ec) return std::unexpected(io_error(ec, folder));
  return std::unexpected(Error(ErrorCode::kBinaryNotInArchive));
}

std::expected<PreparedInstaller, Error> prepare_installer(std::span<const std::uint8_t> data,
                                                          const fs::path& temp_dir,
                                                          std::string_view product_name,
                                                          std::string_view version) {
  // Detection comes first so that data of an unknown kind leaves no folder behind.
  auto kind = detect_installer_kind(data);
  if (!kind) return std::unexpected(kind.error());
  auto folder = create_update_folder(temp_dir, product_name, version);
  if (!folder) return std::unexpected(folder.error());
  if (*kind == InstallerKind::kZip) {
    if (auto extracted = extract_zip(data, *folder); !extracted) {
      return std::unexpected(extracted.error());
    }
    auto found = find_installer(*folder);
    if (!found) return std::unexpected(found.error());
    // For a zip the kind returned is that of the file inside, taken from its name; otherwise it is
    // the one detected from the bytes.
    return PreparedInstaller{*folder, std::move(*found)};
  }
  auto path = write_installer(*folder, product_name, version, *kind, data);
  if (!path) return std::unexpected(path.error());
  return PreparedInstaller{*folder, {std::move(*path), *kind}};
}

}  // namespace vellico::update
