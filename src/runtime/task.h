// The unit of work the pools run.
#pragma once

#include <functional>

namespace vellico::runtime {

using Task = std::move_only_function<void()>;

}  // namespace vellico::runtime
