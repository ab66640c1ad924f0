#include "platform/win32/dialogs_win32.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/com_object.h"
#include "platform/win32/wide.h"
#include "platform/windows/file_types.h"
#include "platform/windows/task_dialog.h"

namespace vellico::platform::win32 {
namespace {

namespace rules = vellico::platform::windows;

static_assert(sizeof(TASKDIALOGCONFIG) == rules::kTaskDialogConfigSize);

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect, looked up when needed rather than imported: a process whose manifest
// does not ask for common controls 6 loads version 5, which lacks it, and an import would stop
// such a process from starting at all.
std::expected<TaskDialogIndirectFn, std::string> find_task_dialog() {
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  if (comctl == nullptr) comctl = LoadLibraryW(L"comctl32.dll");
  if (comctl == nullptr) {
    return std::unexpected("cannot load comctl32.dll: " + system_message(GetLastError()));
  }
  auto* found = GetProcAddress(comctl, "TaskDialogIndirect");
  if (found == nullptr) {
    return std::unexpected(
        "TaskDialogIndirect is missing: the program's manifest must ask for common controls "
        "version 6");
  }
  return reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(found));
}

// Runs `work` on a thread of its own; when no thread can be started, runs `fallback` instead
// (on the calling thread) so the caller still gets its one answer.
template <typename Work, typename Fallback>
void run_on_own_thread(Work work, Fallback fallback) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    fallback();
  }
}

// The pressed button's id, or nothing when the dialog could not be shown.
std::optional<int> run_task_dialog(const rules::TaskDialogConfig& config, HWND owner) {
  auto task_dialog = find_task_dialog();
  if (!task_dialog) return std::nullopt;

  const std::wstring title = widen(config.window_title);
  const std::wstring content = widen(config.content);
  std::vector<std::wstring> captions;
  captions.reserve(config.buttons.size());
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (const auto& button : config.buttons) {
    captions.push_back(widen(button.text));
    buttons.push_back({.nButtonID = button.id, .pszButtonText = captions.back().c_str()});
  }

  TASKDIALOGCONFIG native{};
  native.cbSize = config.size;
  native.hwndParent = owner;
  native.dwFlags = static_cast<TASKDIALOG_FLAGS>(config.flags);
  native.dwCommonButtons = static_cast<TASKDIALOG_COMMON_BUTTON_FLAGS>(config.common_buttons);
  native.pszWindowTitle = title.c_str();
  native.pszContent = content.c_str();
  native.pszMainIcon = MAKEINTRESOURCEW(config.main_icon);
  native.cButtons = static_cast<UINT>(buttons.size());
  native.pButtons = buttons.empty() ? nullptr : buttons.data();

  int pressed = 0;
  if (FAILED((*task_dialog)(&native, &pressed, nullptr, nullptr))) return std::nullopt;
  return pressed;
}

// The file system path of a picked item; nothing for an item without one.
std::optional<std::filesystem::path> item_path(IShellItem* item) {
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return std::nullopt;
  const CoTaskMemPtr<wchar_t> owned(name);
  return std::filesystem::path(name);
}

struct FileType {
  std::wstring name;
  std::wstring pattern;
};

// The tested file types, in the UTF-16 COMDLG_FILTERSPEC keeps pointers to.
std::vector<FileType> file_types(const std::vector<FileFilter>& filters) {
  std::vector<FileType> types;
  for (const auto& type : windows::windows_file_types(filters)) {
    types.push_back({.name = widen(type.name), .pattern = widen(type.pattern)});
  }
  return types;
}

HRESULT apply_options(IFileDialog* dialog, const FileDialogRequest& request) {
  FILEOPENDIALOGOPTIONS options = 0;
  HRESULT result = dialog->GetOptions(&options);
  if (FAILED(result)) return result;
  options |= FOS_FORCEFILESYSTEM;
  if (request.mode == FileDialogMode::OpenFolders) options |= FOS_PICKFOLDERS;
  if (request.mode != FileDialogMode::Save && request.multiple) options |= FOS_ALLOWMULTISELECT;
  // The common item dialogs offer no way to forbid making folders: can_create_directories
  // has no effect here.
  result = dialog->SetOptions(options);
  if (FAILED(result)) return result;

  if (request.title) {
    result = dialog->SetTitle(widen(*request.title).c_str());
    if (FAILED(result)) return result;
  }
  if (request.mode != FileDialogMode::OpenFolders) {
    const auto types = file_types(request.filters);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& type : types) {
      specs.push_back({.pszName = type.name.c_str(), .pszSpec = type.pattern.c_str()});
    }
    result = dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (FAILED(result)) return result;
    // The first filter's first extension is added to a name typed without one.
    if (const auto extension = windows::default_extension(request.filters)) {
      result = dialog->SetDefaultExtension(widen(*extension).c_str());
      if (FAILED(result)) return result;
    }
  }
  if (request.folder) {
    ComPtr<IShellItem> folder;
    // A starting folder that cannot be reached is left to the dialog's own choice.
    if (SUCCEEDED(SHCreateItemFromParsingName(request.folder->c_str(), nullptr,
                                              IID_PPV_ARGS(folder.put())))) {
      result = dialog->SetFolder(folder.get());
      if (FAILED(result)) return result;
    }
  }
  if (request.file_name) {
    result = dialog->SetFileName(widen(*request.file_name).c_str());
    if (FAILED(result)) return result;
  }
  return S_OK;
}

// Shows the dialog the request asks for on the calling thread and gives the picked paths;
// empty when the user cancelled or the dialog failed.
std::vector<std::filesystem::path> run_file_dialog(const FileDialogRequest& request, HWND owner) {
  const ComScope com;
  if (!com.ok()) return {};
  std::vector<std::filesystem::path> picked;
  if (request.mode == FileDialogMode::Save) {
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.put())))) {
      return {};
    }
    if (FAILED(apply_options(dialog.get(), request)) || FAILED(dialog->Show(owner))) return {};
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return {};
    if (auto path = item_path(item.get())) picked.push_back(std::move(*path));
    return picked;
  }

  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(dialog.put())))) {
    return {};
  }
  // Show fails with HRESULT_FROM_WIN32(ERROR_CANCELLED) when the user cancels.
  if (FAILED(apply_options(dialog.get(), request)) || FAILED(dialog->Show(owner))) return {};
  ComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.put()))) return {};
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return {};
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, item.put()))) return {};
    if (auto path = item_path(item.get())) picked.push_back(std::move(*path));
  }
  return picked;
}

}  // namespace

std::expected<void, std::string> task_dialog_available() {
  auto found = find_task_dialog();
  if (!found) return std::unexpected(std::move(found.error()));
  return {};
}

void Win32Dialogs::show_message(MessageDialogRequest request, MessageDialogDone done) {
  // The owner is looked up here, on the UI thread that owns the windows.
  HWND owner = request.owner ? owner_(*request.owner) : nullptr;
  auto config = rules::task_dialog_config(request);
  auto answer = std::make_shared<MessageDialogDone>(std::move(done));
  auto buttons = std::make_shared<MessageButtons>(std::move(request.buttons));
  run_on_own_thread(
      [post = post_, config = std::move(config), owner, answer, buttons] {
        const auto pressed = run_task_dialog(config, owner);
        post([answer, buttons, pressed] {
          (*answer)(rules::task_dialog_result(*buttons, pressed));
        });
      },
      [&] { post_([answer] { (*answer)({.answer = MessageDialogResult::Answer::Cancel}); }); });
}

void Win32Dialogs::show_file_dialog(FileDialogRequest request, FileDialogDone done) {
  HWND owner = request.owner ? owner_(*request.owner) : nullptr;
  auto answer = std::make_shared<FileDialogDone>(std::move(done));
  run_on_own_thread(
      [post = post_, request = std::move(request), owner, answer] {
        auto picked = run_file_dialog(request, owner);
        post([answer, picked = std::move(picked)]() mutable { (*answer)(std::move(picked)); });
      },
      [&] { post_([answer] { (*answer)({}); }); });
}

}  // namespace vellico::platform::win32
