#include "shell/invoke_key.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "web/z85/z85.h"

namespace vellico::shell {

std::string invoke_key_from_bytes(const std::array<std::uint8_t, kInvokeKeyBytes>& bytes) {
  // 16 bytes are four whole Z85 frames, so encoding cannot fail.
  return web::z85::encode(bytes).value();
}

std::string make_invoke_key() {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without randomness the bridge cannot be protected; there is no safe way on.
      std::fprintf(stderr, "cannot read the system random generator: %s\n", std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  return invoke_key_from_bytes(bytes);
}

}  // namespace vellico::shell
