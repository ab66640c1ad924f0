#include "services/window/window_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_window_module() {
  return std::make_shared<bridge::CommandModule>("window", bridge::CommandModule::Table{},
                                                 std::string(window_page_script()));
}

}  // namespace vellico::services
