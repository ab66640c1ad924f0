/*
 * Answers the page's message, open and save commands: it parses the arguments, builds a dialog
 * request and completes the call's resolver with what the user chose. Arguments that fail to parse
 * reject the call before a dialog is requested. Open and save share one path, in which a common
 * request is built, a task posted to the host shows the dialog, and its callback turns the picked
 * paths into JSON. The resolver is moved along that chain so the last callback can answer.
 */
#include "services/dialog/dialog_module.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "bridge/args.h"
#include "services/dialog/dialog_options.h"
#include "services/dialog/file_dialog_rules.h"
#include "services/dialog/message_dialog.h"

namespace vellico::services {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Checks the arguments one after another and returns at the first bad one, so a call is rejected
// with a single error. Only the message text is required; a missing title falls back to the
// module's default.
void message(platform::Host& host, const std::string& default_title, bridge::Invocation inv) {
  const bridge::Args args(inv);
  auto text = args.required<std::string>("message");
  if (!text) return inv.resolver.reject(text.error());
  auto title = args.optional<std::string>("title");
  if (!title) return inv.resolver.reject(title.error());
  auto kind = args.optional<std::string>("kind");
  if (!kind) return inv.resolver.reject(kind.error());
  platform::MessageButtons buttons;
  // Read as raw JSON first, just to learn whether a value was given. Without one the
  // default-constructed buttons stay; a given one must pass parse_buttons or the call is rejected.
  auto given = args.optional<json>("buttons");
  if (!given) return inv.resolver.reject(given.error());
  if (*given) {
    auto parsed = args.required_with("buttons", dialog::parse_buttons);
    if (!parsed) return inv.resolver.reject(parsed.error());
    buttons = std::move(*parsed);
  }
  show_message(host,
               {.title = title->value_or(default_title),
                .message = std::move(*text),
                .kind = dialog::parse_kind(kind->value_or("")),
                .buttons = std::move(buttons),
                .owner = inv.caller.window_label},
               [resolver = std::move(inv.resolver)](platform::MessageDialogResult result) {
                 resolver.resolve(dialog::result_text(result));
               });
}

// The request both file dialogs share: title, file types, where to start, the owner.
platform::FileDialogRequest file_request(platform::FileDialogMode mode,
                                         const dialog::SaveOptions& options,
                                         const bridge::Invocation& inv) {
  // Both open and save pass their options here. What only one of them needs is added by the caller
  // afterwards: open sets the multiple flag, and save completes the file name.
  platform::FileDialogRequest request{.mode = mode,
                                      .title = options.title,
                                      .filters = options.filters,
                                      .can_create_directories = options.can_create_directories,
                                      .owner = inv.caller.window_label};
  if (options.default_path) {
    auto place = dialog::start_place(*options.default_path);
    request.folder = std::move(place.folder);
    request.file_name = std::move(place.file_name);
  }
  return request;
}

// Shows the dialog on the UI thread; `answer` turns the picked paths into the result.
template <class Answer>
void show_file_dialog(platform::Host& host, platform::FileDialogRequest request,
                      bridge::Resolver resolver, Answer answer) {
  // The request, resolver and answer are moved into the task, so it holds nothing that belongs to
  // this call's stack. The host is captured by reference and must outlive the task. The lambda is
  // mutable because its body moves the captures on into the dialog call.
  host.post([&host, request = std::move(request), resolver = std::move(resolver),
             answer = std::move(answer)]() mutable {
    host.dialogs().show_file_dialog(
        std::move(request),
        [resolver = std::move(resolver), answer = std::move(answer)](std::vector<fs::path> picked) {
          // An empty list resolves with null and must be handled before the answer runs, since the
          // answers of open and save call front(), which needs at least one path.
          if (picked.empty()) return resolver.resolve(nullptr);
          resolver.resolve(answer(std::move(picked)));
        });
  });
}

void open(platform::Host& host, bridge::Invocation inv) {
  auto options = bridge::Args(inv).required_with("options", dialog::parse_open_options);
  if (!options) return inv.resolver.reject(options.error());
  const auto mode = options->directory ? platform::FileDialogMode::OpenFolders
                                       : platform::FileDialogMode::OpenFiles;
  auto request = file_request(mode, *options, inv);
  // The same flag goes to the dialog and into the answer, so the result's shape follows the
  // request and not the number of paths: one path picked with multiple set still gives an array of
  // one.
  request.multiple = options->multiple;
  // No module of this shell keeps a file-access scope, so the picked paths are recorded
  // nowhere.
  show_file_dialog(host, std::move(request), std::move(inv.resolver),
                   [multiple = options->multiple](std::vector<fs::path> picked) -> json {
                     if (!multiple) return picked.front().string();
                     json paths = json::array();
                     for (const auto& path : picked) paths.push_back(path.string());
                     return paths;
                   });
}

void save(platform::Host& host, bridge::Invocation inv) {
  auto options = bridge::Args(inv).required_with("options", dialog::parse_save_options);
  if (!options) return inv.resolver.reject(options.error());
  auto request = file_request(platform::FileDialogMode::Save, *options, inv);
  // The first filter's first extension is the default one: it completes the proposed name and
  // a name the user gives without an extension.
  auto extension = dialog::default_extension(options->filters);
  // The proposed name is optional, so it is completed only when the default path supplied one.
  if (request.file_name) request.file_name = dialog::with_extension(*request.file_name, extension);
  show_file_dialog(host, std::move(request), std::move(inv.resolver),
                   [extension](std::vector<fs::path> picked) -> json {
                     // The name can change in the dialog, so the extension is applied again to the
                     // path that comes back.
                     return dialog::with_extension(picked.front(), extension).string();
                   });
}

}  // namespace

// The handlers keep a reference to the host, which must therefore outlive the module. The default
// title moves into the message handler, the only one that uses it.
std::shared_ptr<bridge::Module> make_dialog_module(platform::Host& host,
                                                   std::string default_title) {
  bridge::CommandModule::Table commands;
  commands.emplace("message", [&host, title = std::move(default_title)](bridge::Invocation inv) {
    message(host, title, std::move(inv));
  });
  commands.emplace("open", [&host](bridge::Invocation inv) { open(host, std::move(inv)); });
  commands.emplace("save", [&host](bridge::Invocation inv) { save(host, std::move(inv)); });
  return std::make_shared<bridge::CommandModule>("dialog", std::move(commands),
                                                 std::string(dialog_page_script()));
}

}  // namespace vellico::services
