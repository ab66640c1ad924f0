#include "services/opener/opener_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_opener_module() {
  return std::make_shared<bridge::CommandModule>("opener", bridge::CommandModule::Table{},
                                                 std::string(opener_page_script()));
}

}  // namespace vellico::services
