// Checks every platform::Host must pass, shared by the tests of each implementation.
#pragma once

#include "platform/host.h"

namespace vellico::testing {

// Runs `host`'s loop while several threads post numbered tasks, then quits with `exit_code`;
// checks that every task ran on the UI thread, and each thread's tasks in posting order.
void expect_posted_tasks_run_in_order(platform::Host& host, int exit_code);

}  // namespace vellico::testing
