#include "services/menu/menu_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_menu_module() {
  return std::make_shared<bridge::CommandModule>("menu", bridge::CommandModule::Table{});
}

}  // namespace vellico::services
