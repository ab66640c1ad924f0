// Naming the calling thread for debuggers and /proc.
#pragma once

#include <string_view>

namespace vellico::runtime {

// Linux keeps at most 15 bytes of a thread name (the kernel's TASK_COMM_LEN is 16 with the
// terminating NUL); longer names are cut at that length instead of being refused.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

void set_current_thread_name(std::string_view name);

}  // namespace vellico::runtime
