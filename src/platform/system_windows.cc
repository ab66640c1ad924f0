// Per-user folders on Windows: the LocalAppData known folder, and a folder of the app's own in
// it that is checked to be a real folder of this user.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <fmt/format.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "platform/system.h"
#include "platform/win32/com.h"  // header only: no link to the win32 library

namespace vellico::platform {
namespace {

std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::expected<std::filesystem::path, std::error_code> local_app_data() {
  PWSTR found = nullptr;
  // The profile's own folder: it exists for every user; create_private_dir makes the app's
  // folder inside it.
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found);
  const win32::CoTaskMemPtr<wchar_t> owned(found);
  if (FAILED(result)) {
    return std::unexpected(std::error_code(static_cast<int>(result), std::system_category()));
  }
  std::filesystem::path folder(found);
  if (!folder.is_absolute()) {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return folder;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The user SID and the default owner SID of this process's token. Either may own a folder the
// process made: an elevated administrator's new objects are owned by the Administrators group.
std::expected<std::vector<std::vector<BYTE>>, std::error_code> own_sids() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return std::unexpected(last_error());
  }
  const UniqueHandle token(raw);
  std::vector<std::vector<BYTE>> sids;
  for (const TOKEN_INFORMATION_CLASS info : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token.get(), info, nullptr, 0, &size);
    if (size == 0) return std::unexpected(last_error());
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), info, buffer.data(), size, &size)) {
      return std::unexpected(last_error());
    }
    const PSID sid = info == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    const DWORD length = GetLengthSid(sid);
    const auto* bytes = static_cast<const BYTE*>(sid);
    sids.emplace_back(bytes, bytes + length);
  }
  return sids;
}

// Creates `folder` and its missing parents. Existing folders, and links or junctions to
// folders, are taken as they are: these are the user's own folders, such as LocalAppData.
std::expected<void, std::error_code> create_missing_parents(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_missing_parents(parent); !made) return made;
  }
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(last_error());
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

// Checks that `folder` is a real folder (a reparse point in its place, a symbolic link or a
// junction, is refused, not followed) owned by this user. Every check is made on one handle
// opened without following a reparse point, so nothing swapped in between is judged instead.
//
// Nothing is tightened: unlike a 0700 folder on Linux, a new folder inherits the ACL of its
// parent, and the LocalAppData folder's ACL already grants access only to the user, SYSTEM
// and the Administrators. Rewriting the ACL would break what the user or an administrator set
// on purpose for the profile.
std::expected<void, PrivateDirError> check_private(const std::filesystem::path& folder) {
  using Kind = PrivateDirError::Kind;
  const auto refuse = [&](Kind kind, std::error_code error) {
    return std::unexpected(PrivateDirError{kind, folder, error});
  };
  // The attributes of the name itself, which Windows and wine alike report without following a
  // link; the handle's below are checked too, as they cannot change behind the check.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return refuse(Kind::kCreate, last_error());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return refuse(Kind::kSymbolicLink,
                  std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  const UniqueHandle handle(
      CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return refuse(Kind::kCreate, last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return refuse(Kind::kCreate, last_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return refuse(Kind::kSymbolicLink,
                  std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return refuse(Kind::kNotADirectory, std::make_error_code(std::errc::not_a_directory));
  }

  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                       &owner, nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) {
    return refuse(Kind::kCreate, std::error_code(static_cast<int>(status), std::system_category()));
  }
  const std::unique_ptr<void, LocalFreer> owned_descriptor(descriptor);
  auto mine = own_sids();
  if (!mine) return refuse(Kind::kCreate, mine.error());
  for (auto& sid : *mine) {
    if (owner != nullptr && EqualSid(owner, sid.data())) return {};
  }
  return refuse(Kind::kNotOwned, std::make_error_code(std::errc::operation_not_permitted));
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> local_data_dir(
    std::string_view app_identifier, const GetEnv& /*getenv*/) {
  auto base = local_app_data();
  if (!base) return base;
  return *base / std::filesystem::path(std::u8string(app_identifier.begin(), app_identifier.end()));
}

// The app's cache shares its local data folder, as the path module's AppCache and AppLocalData
// do: Windows has no separate per-user cache folder, and LocalAppData is not roamed.
std::expected<std::filesystem::path, std::error_code> cache_dir(std::string_view app_identifier,
                                                                const GetEnv& getenv) {
  return local_data_dir(app_identifier, getenv);
}

std::string PrivateDirError::message() const {
  const auto text = path.u8string();
  const std::string where(text.begin(), text.end());
  switch (kind) {
    case Kind::kCreate:
      return fmt::format("cannot create the folder {}: {}", where, error.message());
    case Kind::kNotADirectory:
      return fmt::format("{} is not a folder", where);
    case Kind::kSymbolicLink:
      return fmt::format(
          "{} is a symbolic link or junction; the app keeps its data only in a real folder", where);
    case Kind::kNotOwned:
      return fmt::format("the folder {} belongs to another user", where);
    case Kind::kTighten:
      return fmt::format("cannot make the folder {} private: {}", where, error.message());
  }
  return where;
}

std::expected<void, PrivateDirError> create_private_dir(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_missing_parents(parent); !made) {
      return std::unexpected(PrivateDirError{PrivateDirError::Kind::kCreate, parent, made.error()});
    }
  }
  // No security attributes: the new folder inherits its parent's ACL (see check_private).
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(PrivateDirError{PrivateDirError::Kind::kCreate, folder, last_error()});
  }
  return check_private(folder);
}

}  // namespace vellico::platform
