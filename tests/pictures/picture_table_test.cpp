// The picture table and the bitmaps it names: row names in order, lookups at the table's edges, and every bitmap present, of its size and drawn.
#include "pictures/picture_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "automation/ascii.h"
#include "pictures/image_descriptor.h"
#include "resources/bitmaps.h"

namespace riviz {
namespace {

// Checks the lookups in both directions through ImageDescriptor, then loads the bitmaps that the
// table's rows name. Order is tested from row 1 on, because the generic row 0 stands outside the
// alphabet, and the strict comparison also rules out two rows with one name. Each key must lead
// back to its own row, while unknown or empty keys fall back to row 0 and positions outside 0 to
// 36 give an empty key.
TEST(PictureTableTest, RowsAfterTheGenericOneAreNamedInAlphabeticalOrder) {
  ImageDescriptor map;
  EXPECT_EQ(map.KeyOf(0), "Generic KTR Object (default)");
  for (std::int32_t i = 2; i < kPictureCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(CompareIgnoreCase(map.KeyOf(i - 1), map.KeyOf(i)), 0)
        << map.KeyOf(i - 1) << " / " << map.KeyOf(i);
  }
  for (std::int32_t i = 0; i < kPictureCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(map.ImageIndexOf(map.KeyOf(i)), i);
  }
  struct Edge {
    std::int32_t index;
    const char* key;
  } edges[] = {{-1, ""}, {37, ""}, {36, "Volume"}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(map.KeyOf(e.index), e.key);
  }
  EXPECT_EQ(map.ImageIndexOf(""), 0);
  EXPECT_EQ(map.BitmapOf("no such layout"), IDB_GENERIC_OBJECT);
}

TEST(PictureTableTest, EveryBitmapIsPresentOfItsSizeDrawnAndUnlikeTheOthers) {
  // The rows' bitmaps in table order, then the tree item's, which has no row. BitmapIds must list
  // exactly these, in the same order.
  std::vector<BitmapId> wanted;
  for (const PictureRow& row : PictureTable()) wanted.push_back(row.bitmap);
  wanted.push_back(IDB_TREE_ITEM);
  std::span<const BitmapId> ids = BitmapIds();
  EXPECT_EQ(std::vector<BitmapId>(ids.begin(), ids.end()), wanted);

  // Holds whole pixel vectors, so inserting a drawing that an earlier bitmap already has fails.
  std::set<std::vector<std::uint32_t>> drawings;
  for (BitmapId id : wanted) {
    SCOPED_TRACE(id);
    std::optional<Bitmap> bitmap = LoadBitmap(id);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, id == 226 ? 18 : 16);
    EXPECT_EQ(bitmap->height, 16);
    ASSERT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(bitmap->width * bitmap->height));
    std::set<std::uint32_t> colours(bitmap->pixels.begin(), bitmap->pixels.end());
    EXPECT_GE(colours.size(), 2u) << "a blank picture";
    // Black outlines on a white ground, as every picture is drawn.
    EXPECT_EQ(bitmap->Pixel(0, 15) == 0xFFFFFF || bitmap->Pixel(15, 0) == 0xFFFFFF, true);
    EXPECT_TRUE(colours.count(0x000000) || id == 247);
    EXPECT_TRUE(drawings.insert({bitmap->pixels.begin(), bitmap->pixels.end()}).second)
        << "the same drawing as another bitmap";
  }
  // 231 is the gap in the numbering, between Group's 230 and Locality's 232.
  EXPECT_FALSE(LoadBitmap(231));
  EXPECT_FALSE(LoadBitmap(0));
}

}  // namespace
}  // namespace riviz
