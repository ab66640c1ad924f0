// The body of a request to a host-served scheme, read from a stream that does not say its
// length. Both web view backends read bodies this way; only the stream differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/bridge_transport.h"

namespace vellico::platform {

// Fills up to `size` bytes at `into` from the body and gives how many it filled: fewer than
// `size` only when the body has ended.
using BodyChunkRead =
    std::function<std::expected<std::size_t, std::string>(std::uint8_t* into, std::size_t size)>;

// Reads the whole body through `read`. A body longer than `limit` fails the read (one byte past
// it is read to tell a body of exactly that size from a longer one), as does one there is no
// memory for; an error of `read` is passed on.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_request_body(
    const BodyChunkRead& read, std::size_t limit = kMaxSchemeRequestBody);

}  // namespace vellico::platform
