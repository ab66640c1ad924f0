#include "shell/window_icon.h"

#include <gtest/gtest.h>

namespace vellico::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WindowIcon, ConvertsWindowsIconBitmaps) {
  const struct {
    const char* name;
    WindowsIconBitmaps icon;
    Bytes expected;
  } cases[] = {
      {"BGRA with alpha becomes RGBA, mask ignored",
       {2, 1, Bytes{1, 2, 3, 200, 10, 20, 30, 0}, Bytes{0xff, 0xff}},
       Bytes{3, 2, 1, 200, 30, 20, 10, 0}},
      {"all alpha zero: alpha from the mask, 255 where the mask byte is 0",
       {2, 1, Bytes{1, 2, 3, 0, 10, 20, 30, 0}, Bytes{0, 1}},
       Bytes{3, 2, 1, 255, 30, 20, 10, 0}},
      {"a short mask only covers the pixels it has",
       {3, 1, Bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}, Bytes{0}},
       Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0}},
  };
  for (const auto& c : cases) {
    const auto image = convert_windows_icon(c.icon);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->rgba, c.expected) << c.name;
    EXPECT_EQ(image->width, c.icon.width);
  }
  EXPECT_EQ(convert_windows_icon({16, 16, std::nullopt, Bytes(256)}).error(),
            "monochrome icons are not supported");
}

TEST(WindowIcon, EmbeddedApplicationIconDecodes) {
  const auto icon = default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  EXPECT_EQ(icon->rgba.size(), 128u * 128u * 4u);
}

TEST(WindowIcon, BrokenPngIsAnErrorNotACrash) {
  const Bytes not_png{'n', 'o', 't', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(platform::decode_png(not_png));
  EXPECT_FALSE(platform::decode_png(std::span<const std::uint8_t>()));
}

}  // namespace
}  // namespace vellico::shell
