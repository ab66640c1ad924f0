// The GTK host's event loop: tasks posted from any thread run on the UI thread in order.
#include <gtest/gtest.h>

#include "platform/host.h"
#include "tests/support/host_checks.h"

namespace vellico::platform {
namespace {

TEST(GtkHost, PostedTasksRunOnTheUiThreadInPostingOrder) {
  auto host = make_host({.app_identifier = "com.vellico.test"});  // ephemeral website data
  ASSERT_TRUE(host) << host.error();
  testing::expect_posted_tasks_run_in_order(**host, 3);
}

}  // namespace
}  // namespace vellico::platform
