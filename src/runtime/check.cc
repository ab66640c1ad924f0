/*
 * Prints the failed condition with its file and line, flushes the stream, then aborts the process.
 */
#include "runtime/check.h"

#include <cstdio>
#include <cstdlib>

namespace vellico::runtime {

void check_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vellico::runtime
