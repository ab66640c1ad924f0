// The `opener` module: links, URLs and files opened with the desktop's handlers. Its page script
// sends links meant for another window to the system's handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/access.h"
#include "bridge/module.h"
#include "platform/opener.h"
#include "runtime/task.h"

namespace vellico::services {

// The module's page-script template (opener_module.js, embedded at build time).
std::string_view opener_page_script();

// Runs a task that may block; false when it was refused. The default is the shared runtime's
// blocking pool.
using SpawnBlocking = std::function<bool(runtime::Task)>;

// The module's description: open_url and open_path within the scope of the request, and
// reveal_item_in_dir. Every call into `opener` runs through `spawn`.
[[nodiscard]] std::shared_ptr<bridge::Module> make_opener_module(
    std::shared_ptr<platform::Opener> opener, SpawnBlocking spawn = {});

// Hands a URL the web view will not load itself (a mailto: link followed in the page, say) to
// the desktop's default handler, when `scope` (the module's scope in the command table) lets
// open_url open it without a program. Anything else is dropped and written to standard error.
[[nodiscard]] std::function<void(std::string url)> make_navigation_opener(
    std::shared_ptr<platform::Opener> opener, const bridge::RawScopeLists& scope,
    SpawnBlocking spawn = {});

}  // namespace vellico::services
