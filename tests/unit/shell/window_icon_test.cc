/*
 * Checks that the built-in window icon decodes to the expected size and that undecodable or empty
 * PNG data gives an error.
 */
#include "shell/window_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vellico::shell {
namespace {

TEST(WindowIcon, EmbeddedApplicationIconDecodes) {
  const auto icon = default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  // Four bytes a pixel, rows unpadded: 128 * 128 * 4 = 65536.
  EXPECT_EQ(icon->rgba.size(), 128u * 128u * 4u);
}

TEST(WindowIcon, BrokenPngIsAnErrorNotACrash) {
  const std::vector<std::uint8_t> not_png{'n', 'o', 't', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(platform::decode_png(not_png));
  EXPECT_FALSE(platform::decode_png(std::span<const std::uint8_t>()));
}

}  // namespace
}  // namespace vellico::shell
