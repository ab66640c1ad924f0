// Per-user folders on Linux, after the XDG Base Directory Specification.
#include <cstdlib>

#include "platform/system.h"

namespace vellico::platform {
namespace {

// $<variable> when it holds an absolute path (the XDG rule: relative values are invalid and
// ignored), otherwise $HOME/<fallback>.
std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / fallback;
}

}  // namespace

std::filesystem::path local_data_dir(std::string_view app_identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / app_identifier;
}

std::filesystem::path cache_dir(std::string_view app_identifier) {
  return xdg_dir("XDG_CACHE_HOME", ".cache") / app_identifier;
}

}  // namespace vellico::platform
