// The Windows opener: the shell's handlers for URLs and files (ShellExecuteExW), programs
// started with the target as their one argument, and Explorer windows with items selected
// (SHOpenFolderAndSelectItems). Every call may block; callers run them on the blocking pool.
#include <windows.h>
// After windows.h, which they need.
#include <fmt/format.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "platform/opener.h"
#include "platform/win32/com.h"
#include "platform/win32/wide.h"
#include "platform/windows/installer_command.h"

namespace vellico::platform {
namespace {

using win32::ComScope;
using win32::narrow;
using win32::system_message;
using win32::widen;

struct IdListFreer {
  void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using IdList = std::unique_ptr<ITEMIDLIST, IdListFreer>;

std::string failure_text(DWORD code) {
  return fmt::format("{} (os error {})", system_message(code), code);
}

std::string display(const std::filesystem::path& path) {
  return narrow(path.native());
}

// ShellExecuteExW of `file` with `parameters` (may be empty) and `verb` (null: the default).
std::expected<void, std::string> shell_execute(const std::wstring& file,
                                               const std::wstring& parameters,
                                               const wchar_t* verb) {
  // Shell extensions that handle the call may need COM on this thread.
  const ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the blocking-pool thread may end right after the call, before an asynchronous
  // activation would have finished. FLAG_NO_UI: a failure reaches the caller as its error
  // text instead of a system message box as well.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return std::unexpected(failure_text(GetLastError()));
  return {};
}

// The absolute form of `path` with the system's separators (GetFullPathNameW), as the item id
// list functions need it.
std::optional<std::wstring> full_path(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring out(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  if (written == 0 || written >= needed) return std::nullopt;
  out.resize(written);
  return out;
}

IdList id_list(const std::wstring& path) {
  auto full = full_path(path);
  return IdList(full ? ILCreateFromPathW(full->c_str()) : nullptr);
}

// Opens an Explorer window on the folder holding `items`, with them selected.
std::expected<void, std::string> show_selected(const RevealGroup& group) {
  const IdList folder = id_list(group.folder.native());
  if (!folder) {
    return std::unexpected(
        fmt::format("Failed to convert path '{}' to ITEMIDLIST", display(group.folder)));
  }
  std::vector<IdList> owned;
  std::vector<PCUITEMID_CHILD> children;
  for (const auto& item : group.items) {
    IdList list = id_list(item.native());
    if (!list) {
      return std::unexpected(
          fmt::format("Failed to convert path '{}' to ITEMIDLIST", display(item)));
    }
    children.push_back(list.get());
    owned.push_back(std::move(list));
  }
  // Absolute item id lists are accepted in place of child ones (the documented use).
  const HRESULT result = SHOpenFolderAndSelectItems(
      folder.get(), static_cast<UINT>(children.size()), children.data(), 0);
  if (FAILED(result)) return std::unexpected(system_message(static_cast<unsigned long>(result)));
  return {};
}

// An existing folder that is not a link or junction: shown in Explorer rather than handed to
// the shell's handler for its type.
bool is_plain_folder(const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::expected<void, std::string> open_target(const std::wstring& target,
                                             std::optional<std::string_view> program) {
  if (program) {
    // One argument, quoted as programs split their command line (CommandLineToArgvW), so
    // nothing in the target can add arguments of its own.
    const std::string argument = windows::quote_nsis_arg(narrow(target));
    return shell_execute(widen(*program), widen(argument), nullptr);
  }
  if (is_plain_folder(target)) {
    const ComScope com;
    if (com.ok()) {
      const std::filesystem::path folder(target);
      if (show_selected({.folder = folder, .items = {folder}})) return {};
    }
    return shell_execute(target, {}, L"explore");
  }
  return shell_execute(target, {}, nullptr);
}

class ShellOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> program) override {
    return open_target(widen(url), program);
  }

  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             std::optional<std::string_view> program) override {
    return open_target(path.native(), program);
  }

  std::expected<void, std::string> reveal(const std::vector<RevealGroup>& groups) override {
    if (groups.empty()) return {};
    const ComScope com;
    if (!com.ok()) return std::unexpected(system_message(static_cast<unsigned long>(com.result())));
    // The first failure ends the call with the system's text; folders already shown stay.
    for (const auto& group : groups) {
      if (auto shown = show_selected(group); !shown) return shown;
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener(SystemOpenerOptions /*options*/) {
  return std::make_shared<ShellOpener>();
}

}  // namespace vellico::platform
