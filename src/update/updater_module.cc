#include "update/updater_module.h"

namespace vellico::update {

std::shared_ptr<bridge::Module> make_updater_module() {
  return std::make_shared<bridge::CommandModule>("updater", bridge::CommandModule::Table{});
}

}  // namespace vellico::update
