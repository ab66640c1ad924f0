// What the update server is told about this build: operating system, architecture and bundle
// kind, and the target keys looked up in an update manifest.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle.h"
#include "update/error.h"

namespace vellico::update {

// The bundle kind is the executable's, shared with the `app` module.
using platform::built_in_bundle_kind;
using platform::built_in_bundle_marker;
using platform::bundle_kind_from_marker;
using platform::bundle_kind_name;
using platform::BundleKind;

struct PlatformFacts {
  std::string os;    // "windows", "linux" or "darwin"
  std::string arch;  // "x86_64", "x86", "arm" or "aarch64"
  std::optional<BundleKind> bundle;

  // "{os}-{arch}-{bundle}" when the bundle kind is known, then "{os}-{arch}".
  [[nodiscard]] std::vector<std::string> target_candidates() const;
  // The bundle kind's name, "unknown" when there is none.
  [[nodiscard]] std::string_view bundle_name() const;
};

// This build's facts; fails with kUnsupportedOs or kUnsupportedArch on other platforms.
[[nodiscard]] std::expected<PlatformFacts, Error> current_platform();

}  // namespace vellico::update
