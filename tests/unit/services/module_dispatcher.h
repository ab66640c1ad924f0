// A dispatcher for one service module behind the compiled command table, as the shell builds
// it for the frontend origin kFrontend.
#pragma once

#include <memory>

#include "access/authorization.h"
#include "access/command_table.h"
#include "bridge/dispatcher.h"
#include "web/url/url.h"

namespace vellico::services {

inline constexpr std::string_view kFrontend = "https://app.vellico.io/";

inline std::unique_ptr<bridge::Dispatcher> module_dispatcher(std::shared_ptr<bridge::Module> module,
                                                             access::CommandTable table) {
  auto modules = std::make_shared<bridge::ModuleList>();
  modules->add(std::move(module));
  return std::make_unique<bridge::Dispatcher>(bridge::Dispatcher::Options{
      .invoke_key = "key",
      .authority = std::make_shared<access::AccessControl>(
          std::move(table), access::OriginPolicy{.frontend = *web::url::parse(kFrontend)}),
      .modules = modules});
}

}  // namespace vellico::services
