#include "services/image/image_module.h"

namespace vellico::services {

std::shared_ptr<bridge::Module> make_image_module() {
  return std::make_shared<bridge::CommandModule>("image", bridge::CommandModule::Table{});
}

}  // namespace vellico::services
