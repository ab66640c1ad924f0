#include "runtime/thread_name.h"

#include <pthread.h>

#include <string>

namespace vellico::runtime {

void set_current_thread_name(std::string_view name) {
  std::string cut(name.substr(0, kMaxThreadNameBytes));
  // Naming is best effort: a failure changes nothing but what a debugger shows.
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace vellico::runtime
