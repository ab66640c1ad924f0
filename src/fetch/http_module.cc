#include "fetch/http_module.h"

namespace vellico::fetch {

std::shared_ptr<bridge::Module> make_http_module() {
  return std::make_shared<bridge::CommandModule>("http", bridge::CommandModule::Table{});
}

}  // namespace vellico::fetch
