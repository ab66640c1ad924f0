// The context the manifest thread builds: the manifest with the command table for its
// frontend origin.
#include <gtest/gtest.h>

#include "shell/build_config.h"
#include "shell/startup.h"

namespace vellico::shell {
namespace {

TEST(CompiledContext, CarriesTheTableForTheFrontendHost) {
  auto context = compiled_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->command_table.allowed.size(), 103U);
  auto frontend = web::url::parse(build_config::kFrontendOrigin);
  ASSERT_TRUE(frontend.has_value());
  const auto& grants = context->command_table.allowed.at("plugin:window|start_dragging");
  ASSERT_EQ(grants.size(), 2U);
  EXPECT_EQ(std::get<access::RemoteOrigin>(grants[1].origin).source,
            "https://" + std::string(frontend->host()) + "/*");
}

}  // namespace
}  // namespace vellico::shell
