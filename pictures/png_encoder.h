// EncodePng: a picture's pixels as the bytes of a PNG file (8-bit RGB in stored deflate blocks), with the CRC-32 and Adler-32 checksums it needs.
//
// What the bytes hold, as PNG readers expect them:
//   signature   89 50 4E 47 0D 0A 1A 0A
//   each chunk  length (4 bytes, big-endian), type (4 letters), data,
//               CRC-32 of type and data (big-endian)
//   IHDR        width, height (4 bytes each), bit depth 8, colour type 2
//               (RGB), compression 0, filter 0, interlace 0
//   IDAT        a zlib stream: header 78 01, stored (uncompressed) deflate
//               blocks of at most 65535 bytes, Adler-32 of the data
//               (big-endian); the data is each row from the top as filter
//               byte 0 followed by red, green, blue of every pixel
//   IEND        no data
// Stored blocks keep the encoder small and need no compression library; the
// module's pictures are a few hundred bytes either way.
//
// Threading: pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace riviz {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// pixels: width * height colours 0x00RRGGBB, row by row from the top. An
// empty result when width or height is not positive or the pixel count does
// not match. Throws std::bad_alloc.
std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height,
                                    std::span<const std::uint32_t> pixels);

// The CRC-32 of PNG chunks and zlib (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
// The Adler-32 that ends a zlib stream.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes);

}  // namespace riviz
