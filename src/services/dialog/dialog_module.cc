#include "services/dialog/dialog_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_dialog_module() {
  return std::make_shared<bridge::CommandModule>("dialog", bridge::CommandModule::Table{},
                                                 std::string(dialog_page_script()));
}

}  // namespace vellico::services
