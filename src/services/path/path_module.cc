#include "services/path/path_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_path_module() {
  return std::make_shared<bridge::CommandModule>("path", bridge::CommandModule::Table{},
                                                 std::string(path_page_script()));
}

}  // namespace vellico::services
