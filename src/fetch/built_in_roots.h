// The root certificates the fetch bridge trusts for TLS: a fixed set built into the program from
// the system's CA bundle at build time, so a change to the machine's certificate store after
// installation cannot widen what the bridge trusts.
#pragma once

#include <string_view>

namespace vellico::fetch {

// The roots as PEM text.
[[nodiscard]] std::string_view built_in_roots_pem();

}  // namespace vellico::fetch
