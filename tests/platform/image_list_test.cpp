// The image list: cutting bitmaps into images, the mask colour, and bitmaps that do not fit.
#include "platform/image_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace riviz {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

// Makes pixels white where x + y is a multiple of 3 and x * 256 + y elsewhere, so a value names
// its source column and row: (1, 1) gives 257, (2, 1) is white.
std::vector<std::uint32_t> Bitmap(std::int32_t width, std::int32_t height) {
  std::vector<std::uint32_t> pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      pixels.push_back((x + y) % 3 == 0 ? kWhite : static_cast<std::uint32_t>(x * 256 + y));
    }
  }
  return pixels;
}

TEST(ImageList, WhiteIsTransparentOnlyWhereTheMaskSaysSo) {
  ImageList list(4, 2);
  std::vector<std::uint32_t> pixels = Bitmap(4, 2);
  EXPECT_EQ(list.Add(4, 2, pixels), 0);
  // The same pixels again, so only the mask argument can make image 1 differ from image 0.
  EXPECT_EQ(list.Add(4, 2, pixels, kWhite), 1);
  EXPECT_FALSE(list.IsTransparent(0, 0, 0));
  EXPECT_TRUE(list.IsTransparent(1, 0, 0));
  EXPECT_FALSE(list.IsTransparent(1, 1, 0));
  // Masking does not alter the stored colour: the pixel still reads white while it counts as
  // transparent.
  EXPECT_EQ(list.Pixel(1, 2, 1), kWhite);
  EXPECT_TRUE(list.IsTransparent(1, 2, 1));
  EXPECT_EQ(list.Pixel(1, 1, 1), 1u * 256 + 1);
}

TEST(ImageList, WideBitmapsGiveTheImagesTheyHoldWhole) {
  ImageList list(4, 2);
  EXPECT_EQ(list.Add(6, 2, Bitmap(6, 2)), 0);  // one image, two columns dropped
  EXPECT_EQ(list.count(), 1);
  // Two images are added, and the result is the index of the first.
  EXPECT_EQ(list.Add(8, 2, Bitmap(8, 2)), 1);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.Pixel(2, 0, 1), 4u * 256 + 1);  // the second half's first column
}

TEST(ImageList, BitmapsThatDoNotFitAddNothing) {
  ImageList list(4, 2);
  EXPECT_EQ(list.Add(3, 2, Bitmap(3, 2)), -1);
  EXPECT_EQ(list.Add(4, 3, Bitmap(4, 3)), -1);
  // The size fits, but only 4 of the 8 pixels are supplied.
  EXPECT_EQ(list.Add(4, 2, Bitmap(4, 1)), -1);
  EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace riviz
