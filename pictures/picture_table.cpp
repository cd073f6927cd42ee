// The picture table's rows, and the checks that keep them in the order the image indexes promise.
#include "pictures/picture_table.h"

namespace riviz {
namespace {

// Holds the constant picture rows and proves their order at compile time. PictureTable hands the
// array out as a fixed-size span that callers index by image index, and RowsAreInOrder checks that
// every field of a row follows from its position. Adding, removing or moving a row therefore means
// renumbering the rows after it and keeping kPictureCount in step.
constexpr PictureRow kRows[kPictureCount] = {
    {IDS_GENERIC_PICTURE, 0, 213},
    {IDS_PICTURE_ALIAS, 1, 214},
    {IDS_PICTURE_APPLICATION_ENTITY, 2, 215},
    {IDS_PICTURE_APPLICATION_PROCESS, 3, 216},
    {IDS_PICTURE_BINDERY_OBJECT, 4, 217},
    {IDS_PICTURE_BINDERY_QUEUE, 5, 218},
    {IDS_PICTURE_CERTIFICATION_AUTHORITY, 6, 219},
    {IDS_PICTURE_COMPUTER, 7, 220},
    {IDS_PICTURE_COUNTRY, 8, 221},
    {IDS_PICTURE_CRL_DISTRIBUTION_POINT, 9, 222},
    {IDS_PICTURE_DEVICE, 10, 223},
    {IDS_PICTURE_DIRECTORY_MAP, 11, 224},
    {IDS_PICTURE_DIRECTORY_SERVER, 12, 225},
    {IDS_PICTURE_DIRECTORY_SYSTEM_AGENT, 13, 226},
    {IDS_PICTURE_DISTRIBUTION_LIST, 14, 227},
    {IDS_PICTURE_DOMAIN, 15, 228},
    {IDS_PICTURE_EXTERNAL_ENTITY, 16, 229},
    {IDS_PICTURE_GROUP, 17, 230},
    {IDS_PICTURE_LOCALITY, 18, 232},
    {IDS_PICTURE_MESSAGE_ROUTING_GROUP, 19, 233},
    {IDS_PICTURE_MESSAGING_SERVER, 20, 234},
    {IDS_PICTURE_ORGANIZATION, 21, 235},
    {IDS_PICTURE_ORGANIZATIONAL_PERSON, 22, 236},
    {IDS_PICTURE_ORGANIZATIONAL_ROLE, 23, 237},
    {IDS_PICTURE_ORGANIZATIONAL_UNIT, 24, 238},
    {IDS_PICTURE_PERSON, 25, 239},
    {IDS_PICTURE_PRINT_SERVER, 26, 240},
    {IDS_PICTURE_PRINTER, 27, 241},
    {IDS_PICTURE_PROFILE, 28, 242},
    {IDS_PICTURE_QUEUE, 29, 243},
    {IDS_PICTURE_RESIDENTIAL_PERSON, 30, 244},
    {IDS_PICTURE_RESOURCE, 31, 245},
    {IDS_PICTURE_SERVER, 32, 246},
    {IDS_PICTURE_TEMPLATE, 33, 247},
    {IDS_PICTURE_TREE_ROOT, 34, 248},
    {IDS_PICTURE_USER, 35, 249},
    {IDS_PICTURE_VOLUME, 36, 250},
};

// Derives the expected fields from the position and compares them. With the generic bitmap at 213,
// row 17 must have 213 + 17 = 230, and row 18 must have 213 + 18 + 1 = 232.
constexpr bool RowsAreInOrder() {
  for (std::int32_t i = 0; i < kPictureCount; ++i) {
    const PictureRow& row = kRows[i];
    if (row.image_index != i || row.name != IDS_GENERIC_PICTURE + static_cast<StringId>(i)) {
      return false;
    }
    // Bitmap 231 is not a picture of the table: rows from 18 on are one further.
    BitmapId bitmap = IDB_GENERIC_OBJECT + static_cast<BitmapId>(i) + (i >= 18 ? 1 : 0);
    if (row.bitmap != bitmap) return false;
  }
  return true;
}

// Also catches a missing row: the array's tail would be zero-filled, and an image index of 0 fits
// only the first row.
static_assert(RowsAreInOrder(), "picture rows out of order");

}  // namespace

std::span<const PictureRow, kPictureCount> PictureTable() { return kRows; }

}  // namespace riviz
