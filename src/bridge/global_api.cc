/*
 * Lists the page scripts in run order, core first because the others extend the `__BRIDGE__` it
 * defines.
 */
#include "bridge/global_api.h"

namespace vellico::bridge {

std::vector<std::string_view> global_api_scripts() {
  return {scripts::api::core(), scripts::api::dialog(), scripts::api::http(),
          scripts::api::opener(), scripts::api::updater()};
}

}  // namespace vellico::bridge
