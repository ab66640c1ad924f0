// Windows icon bitmaps to RGBA images and back.
#include "platform/windows/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vellico::platform::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(WindowIcon, ConvertsWindowsIconBitmaps) {
  // Colour data has four bytes per pixel, the mask one. A single non-zero alpha makes the bitmap's
  // own alpha count for the whole image, so the second pixel of the first case stays at 0. Only
  // when every alpha is 0 does the mask decide: 0 gives 255, while a 1 or a missing mask byte
  // gives 0.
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

TEST(WindowIcon, RgbaBecomesTheIconColourBitmapAndComesBack) {
  // One alpha is 200, so the zero mask passed on the way back is ignored and the second pixel
  // keeps its 0; with both alphas 0 they would return as 255.
  const RgbaImage image{2, 1, Bytes{1, 2, 3, 200, 10, 20, 30, 0}};
  const auto bgra = icon_bgra_from_rgba(image);
  ASSERT_TRUE(bgra);
  EXPECT_EQ(*bgra, (Bytes{3, 2, 1, 200, 30, 20, 10, 0}));
  // Read back as the system would hand the icon over: the same image.
  const auto back = convert_windows_icon({2, 1, *bgra, Bytes{0, 0}});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, image.rgba);
  // The size must be exactly width * height * 4, here 16 and 4 bytes.
  EXPECT_FALSE(icon_bgra_from_rgba({2, 2, Bytes(12)}));  // one pixel short
  EXPECT_FALSE(icon_bgra_from_rgba({1, 1, Bytes(5)}));   // a byte too many
}

}  // namespace
}  // namespace vellico::platform::windows
