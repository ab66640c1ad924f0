// Checks of invariants. VELLICO_CHECK holds in every build (for security invariants);
// VELLICO_DCHECK only in debug builds, where a broken threading or ordering rule shows at once
// instead of as a rare crash, and costs nothing in release builds (the condition is not run).
#pragma once

namespace vellico::runtime {

// Writes the failed condition and where it stands to standard error and aborts.
[[noreturn]] void check_failed(const char* condition, const char* file, int line) noexcept;

}  // namespace vellico::runtime

#define VELLICO_CHECK(condition)      \
  ((condition) ? static_cast<void>(0) \
               : ::vellico::runtime::check_failed(#condition, __FILE__, __LINE__))

#ifdef NDEBUG
#define VELLICO_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#else
#define VELLICO_DCHECK(condition) VELLICO_CHECK(condition)
#endif
