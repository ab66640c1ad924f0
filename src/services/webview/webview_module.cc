#include "services/webview/webview_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_webview_module() {
  return std::make_shared<bridge::CommandModule>("webview", bridge::CommandModule::Table{});
}

}  // namespace vellico::services
