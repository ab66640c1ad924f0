/*
 * Settles the operating system and architecture at compile time through preprocessor branches, so
 * a binary reports what it was built for, not the machine it runs on.
 */
#include "update/platform_facts.h"

namespace vellico::update {

std::vector<std::string> PlatformFacts::target_candidates() const {
  std::vector<std::string> keys;
  // select_target takes the first key the manifest has, so the bundle-specific key must come
  // before the plain one, such as "linux-x86_64".
  if (bundle) keys.push_back(os + "-" + arch + "-" + std::string(bundle_kind_name(*bundle)));
  keys.push_back(os + "-" + arch);
  return keys;
}

std::string_view PlatformFacts::bundle_name() const {
  return bundle ? bundle_kind_name(*bundle) : "unknown";
}

std::expected<PlatformFacts, Error> current_platform() {
  PlatformFacts facts;
#if defined(_WIN32)
  facts.os = "windows";
#elif defined(__linux__)
  facts.os = "linux";
#elif defined(__APPLE__)
  facts.os = "darwin";
#else
  return std::unexpected(Error(ErrorCode::kUnsupportedOs));
#endif
#if defined(__x86_64__) || defined(_M_X64)
  facts.arch = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  facts.arch = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  facts.arch = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  facts.arch = "arm";
#else
  return std::unexpected(Error(ErrorCode::kUnsupportedArch));
#endif
  facts.bundle = built_in_bundle_kind();
  return facts;
}

}  // namespace vellico::update
