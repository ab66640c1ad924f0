#include "platform/request_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vellico::platform {
namespace {

// The first read of a body; later reads double up to the largest.
constexpr std::size_t kFirstBodyChunk = 16 * 1024;
constexpr std::size_t kMaxBodyChunk = 4 * 1024 * 1024;

#if defined(__linux__)
// Buffers from this size on ask for transparent huge pages: a body of many megabytes then
// costs a few page faults instead of one per 4 KiB page, which on a virtual machine is most
// of the time spent taking it in.
constexpr std::size_t kHugePageBody = 4 * 1024 * 1024;
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
#endif

// Resizes `body` to `size`. When that needs a new buffer of a huge-page size, the buffer is
// made, advised, and only then written, so its pages are faulted in as huge pages where the
// kernel offers them.
void grow_body(std::vector<std::uint8_t>& body, std::size_t size) {
#if defined(__linux__)
  if (size > body.capacity() && size >= kHugePageBody) {
    std::vector<std::uint8_t> larger;
    larger.reserve(std::max(size, body.capacity() * 2));
    const auto first = reinterpret_cast<std::uintptr_t>(larger.data());
    const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (first + larger.capacity()) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    larger.assign(body.begin(), body.end());
    body.swap(larger);
  }
#endif
  body.resize(size);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_request_body(const BodyChunkRead& read,
                                                                        std::size_t limit) {
  std::vector<std::uint8_t> body;
  try {
    // Most bodies are a few hundred bytes of JSON. The first read goes to a buffer on the
    // stack, so such a body costs one allocation of its own size: a heap buffer of the first
    // read's size would be zero-filled and, being a large request to the allocator, make it
    // consolidate its free lists, for every request.
    std::array<std::uint8_t, kFirstBodyChunk> first;
    const std::size_t first_size = std::min(first.size(), limit + 1);
    auto got = read(first.data(), first_size);
    if (!got) return std::unexpected(std::move(got.error()));
    body.assign(first.data(), first.data() + *got);
    // Later reads double, which keeps a large body to a few reallocations.
    for (std::size_t chunk = first_size; *got == chunk;) {
      const std::size_t used = body.size();
      if (used > limit) {
        return std::unexpected(
            fmt::format("request body is larger than the limit of {} bytes", limit));
      }
      chunk = std::min({chunk * 2, kMaxBodyChunk, limit + 1 - used});
      grow_body(body, used + chunk);
      got = read(body.data() + used, chunk);
      if (!got) return std::unexpected(std::move(got.error()));
      body.resize(used + *got);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to read the request body"));
  }
  return body;
}

}  // namespace vellico::platform
