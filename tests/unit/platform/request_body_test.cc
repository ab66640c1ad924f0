// Reading a scheme request's body from a stream that does not say its length: every size around
// the reads' boundaries comes back whole, a body past the limit fails, and a stream's error is
// passed on.
#include "platform/request_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vellico::platform {
namespace {

// A body of `size` bytes, a pattern that shows a byte out of place.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return bytes;
}

// A stream over `source` that keeps the size of every read it was asked for.
struct Stream {
  std::vector<std::uint8_t> source;
  std::size_t at = 0;
  std::vector<std::size_t> asked;

  BodyChunkRead reader() {
    return [this](std::uint8_t* into, std::size_t size) -> std::expected<std::size_t, std::string> {
      asked.push_back(size);
      const std::size_t n = std::min(size, source.size() - at);
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), n, into);
      at += n;
      return n;
    };
  }
};

TEST(RequestBody, EverySizeAroundTheReadsComesBackWhole) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16'383}, std::size_t{16'384},
        std::size_t{16'385}, std::size_t{49'152}, std::size_t{49'153}, std::size_t{5'000'000}}) {
    Stream stream{.source = pattern(size)};
    const auto body = read_request_body(stream.reader());
    ASSERT_TRUE(body.has_value()) << size << ": " << body.error();
    EXPECT_EQ(*body, stream.source) << size;
  }
  // Reads start at 16 KiB and double; the read that comes back short ends the body.
  Stream stream{.source = pattern(16'384 + 32'768 + 100)};
  ASSERT_TRUE(read_request_body(stream.reader()).has_value());
  EXPECT_EQ(stream.asked, (std::vector<std::size_t>{16'384, 32'768, 65'536}));
}

TEST(RequestBody, ABodyPastTheLimitFailsAndOneAtItIsRead) {
  constexpr std::size_t kLimit = 40'000;
  for (std::size_t limit : {kLimit, std::size_t{100}}) {
    Stream at_limit{.source = pattern(limit)};
    const auto body = read_request_body(at_limit.reader(), limit);
    ASSERT_TRUE(body.has_value()) << limit << ": " << body.error();
    EXPECT_EQ(body->size(), limit);

    Stream past{.source = pattern(limit + 1)};
    const auto refused = read_request_body(past.reader(), limit);
    ASSERT_FALSE(refused.has_value()) << limit;
    EXPECT_EQ(refused.error(),
              "request body is larger than the limit of " + std::to_string(limit) + " bytes");
    // The read stops one byte past the limit, however long the body is.
    Stream huge{.source = pattern(limit * 10)};
    EXPECT_FALSE(read_request_body(huge.reader(), limit).has_value());
    EXPECT_EQ(huge.at, limit + 1) << limit;
  }
}

TEST(RequestBody, AStreamErrorIsPassedOn) {
  for (int failing_read : {0, 2}) {
    int reads = 0;
    const auto body = read_request_body(
        [&](std::uint8_t*, std::size_t size) -> std::expected<std::size_t, std::string> {
          if (reads++ == failing_read) return std::unexpected(std::string("connection reset"));
          return size;
        });
    ASSERT_FALSE(body.has_value()) << failing_read;
    EXPECT_EQ(body.error(), "connection reset");
  }
}

}  // namespace
}  // namespace vellico::platform
