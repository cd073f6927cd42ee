// Pictures saved as PNG files, read back with zlib: signature, chunks and their CRCs, the header, and the inflated rows against the bitmaps' pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/bitmap_picture.h"
#include "pictures/png_encoder.h"
#include "platform/file_handle.h"
#include "resources/bitmaps.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

std::uint32_t BigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

struct DecodedPng {
  std::vector<std::string> chunk_types;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> header;  // IHDR's data
  std::vector<std::uint8_t> rows;    // the inflated image data
};

// Reads a PNG with checks of its own: every chunk's CRC by zlib, the image
// data inflated by zlib to exactly the size the header calls for.
DecodedPng Decode(const std::vector<std::uint8_t>& file) {
  DecodedPng png;
  EXPECT_GE(file.size(), 8u);
  EXPECT_EQ(std::memcmp(file.data(), kPngSignature, 8), 0) << "signature";
  std::vector<std::uint8_t> idat;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    std::uint32_t length = BigEndian(&file[at]);
    if (at + 12 + length > file.size()) break;
    std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const std::uint8_t* data = &file[at + 8];
    uLong crc = crc32(0L, &file[at + 4], static_cast<uInt>(4 + length));
    EXPECT_EQ(BigEndian(data + length), crc) << type;
    png.chunk_types.push_back(type);
    if (type == "IHDR") png.header.assign(data, data + length);
    if (type == "IDAT") idat.insert(idat.end(), data, data + length);
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "bytes after the last whole chunk";
  if (png.header.size() != 13) return png;
  png.width = BigEndian(&png.header[0]);
  png.height = BigEndian(&png.header[4]);
  uLongf size = png.height * (1 + 3 * png.width);
  png.rows.resize(size + 1);  // one spare byte shows data beyond the rows
  uLongf got = png.rows.size();
  EXPECT_EQ(uncompress(png.rows.data(), &got, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(got, size);
  png.rows.resize(got);
  return png;
}

// The row data a bitmap must inflate to: filter byte 0, then R, G, B.
std::vector<std::uint8_t> RowsOf(std::int32_t width, std::int32_t height,
                                 std::span<const std::uint32_t> pixels) {
  std::vector<std::uint8_t> rows;
  for (std::int32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint32_t rgb = pixels[static_cast<std::size_t>(y * width + x)];
      for (int shift : {16, 8, 0}) rows.push_back(static_cast<std::uint8_t>(rgb >> shift));
    }
  }
  return rows;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PngFileTest : public ModelTree {};

TEST_F(PngFileTest, EveryPictureSavesAsAPngOfItsBitmap) {
  LateResult pictures = LateGet(control(), "Pictures");
  ASSERT_EQ(pictures.hr, S_OK);
  for (std::int32_t i = 0; i < 37; ++i) {
    SCOPED_TRACE(i);
    LateResult item = LateGet(pictures.dispatch(), "Item", Args(Variant(i)));
    LateResult picture = LateGet(item.dispatch(), "Picture");
    ASSERT_EQ(picture.hr, S_OK);
    std::string path = dir_.File(std::to_string(i) + ".png");
    LateResult saved = LateCall(picture.dispatch(), "SaveAsPng", Args(Variant(path)));
    ASSERT_EQ(saved.hr, S_OK) << saved.description;

    auto id = static_cast<BitmapId>(LateGet(picture.dispatch(), "Handle").integer());
    std::optional<Bitmap> bitmap = LoadBitmap(id);
    ASSERT_TRUE(bitmap);
    DecodedPng png = Decode(ReadFile(path));
    EXPECT_EQ(png.chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(png.header.size(), 13u);
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(bitmap->width));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(bitmap->height));
    // Bit depth 8, colour type RGB, compression, filter and interlace methods 0.
    EXPECT_EQ(std::vector<std::uint8_t>(png.header.begin() + 8, png.header.end()),
              (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));
    EXPECT_EQ(png.rows, RowsOf(bitmap->width, bitmap->height, bitmap->pixels));
  }
}

TEST_F(PngFileTest, DataLongerThanOneStoredBlockStaysWhole) {
  // 200 x 120 RGB rows are 72120 bytes: more than a stored block holds.
  constexpr std::int32_t kWidth = 200;
  constexpr std::int32_t kHeight = 120;
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  // Scattered colours, so that no row repeats another.
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  }
  DecodedPng png = Decode(EncodePng(kWidth, kHeight, pixels));
  EXPECT_EQ(png.width, 200u);
  EXPECT_EQ(png.height, 120u);
  EXPECT_EQ(png.rows, RowsOf(kWidth, kHeight, pixels));

  // The checksums agree with zlib's on lengths around the 5552-byte run of the Adler sums.
  std::vector<std::uint8_t> bytes(12000, 0xFF);
  for (std::size_t n : {0u, 1u, 5551u, 5552u, 5553u, 12000u}) {
    SCOPED_TRACE(n);
    std::span<const std::uint8_t> part(bytes.data(), n);
    EXPECT_EQ(Adler32(part), adler32(1L, bytes.data(), static_cast<uInt>(n)));
    EXPECT_EQ(Crc32(part), crc32(0L, bytes.data(), static_cast<uInt>(n)));
  }

  EXPECT_TRUE(EncodePng(0, 16, {}).empty());
  EXPECT_TRUE(EncodePng(16, 16, std::span<const std::uint32_t>(pixels.data(), 255)).empty());
}

TEST_F(PngFileTest, AFileThatCannotBeWrittenRaisesAndLeavesNothingBehind) {
  Ref<BitmapPicture> picture = BitmapPicture::Create(IDB_TREE_ITEM);
  struct Case {
    const char* row;
    std::string path;
  } cases[] = {
      {"missing folder", dir_.File("missing/tree.png")},
      {"a folder", dir_.File("")},
      {"empty name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    LateResult saved = LateCall(picture.get(), "SaveAsPng", Args(Variant(c.path)));
    EXPECT_EQ(saved.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(saved.scode, kPictureFileError);
    EXPECT_NE(saved.description.find("Unable to save the picture to '" + c.path + "': "),
              std::string::npos)
        << saved.description;
  }
  EXPECT_FALSE(FileExists(dir_.File("missing/tree.png")));

  // A zero byte would cut the name to another file's: refused, and that file is not made.
  std::string cut = dir_.File("cut.png");
  LateResult zero =
      LateCall(picture.get(), "SaveAsPng", Args(Variant(cut + std::string(1, '\0') + "x")));
  EXPECT_EQ(zero.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(zero.scode, 831);
  EXPECT_FALSE(FileExists(cut));

  // A file that is there is replaced as a whole.
  std::string path = dir_.File("tree.png");
  std::ofstream(path) << std::string(5000, 'x');
  ASSERT_EQ(LateCall(picture.get(), "SaveAsPng", Args(Variant(path))).hr, S_OK);
  Bitmap bitmap = picture->bitmap();
  EXPECT_EQ(Decode(ReadFile(path)).rows, RowsOf(bitmap.width, bitmap.height, bitmap.pixels));
}

}  // namespace
}  // namespace riviz::testing
