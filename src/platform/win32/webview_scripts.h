// The web view's own page scripts, embedded at build time from win32/scripts/.
#pragma once

#include <string_view>

namespace vellico::platform::win32 {

std::string_view webview_ipc_shim_script();

}  // namespace vellico::platform::win32
