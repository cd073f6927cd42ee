// EncodePng: writing the PNG signature, the IHDR, IDAT and IEND chunks, and the zlib stream of stored blocks.
#include "pictures/png_encoder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace riviz {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The largest length a stored deflate block can carry.
constexpr std::size_t kStoredBlockMax = 65535;

void PutBigEndian(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out->push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void PutChunk(std::vector<std::uint8_t>* out, std::string_view type,
              std::span<const std::uint8_t> data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::size_t typed = out->size();
  out->insert(out->end(), type.begin(), type.end());
  out->insert(out->end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(std::span<const std::uint8_t>(out->data() + typed, out->size() - typed)));
}

// The zlib stream of data in stored blocks.
std::vector<std::uint8_t> StoredZlib(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + data.size() / kStoredBlockMax * 5 + 11);
  // Deflate with a 32 KiB window, no dictionary, fastest level: 0x7801 is a
  // multiple of 31, as the header check requires.
  out.push_back(0x78);
  out.push_back(0x01);
  std::size_t offset = 0;
  do {
    std::size_t length = std::min(kStoredBlockMax, data.size() - offset);
    bool last = offset + length == data.size();
    // BFINAL in bit 0, BTYPE 00 (stored); the rest of the byte pads to the
    // byte boundary that a stored block's lengths start on.
    out.push_back(last ? 0x01 : 0x00);
    auto len = static_cast<std::uint16_t>(length);
    auto nlen = static_cast<std::uint16_t>(~len);
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(nlen & 0xFF));
    out.push_back(static_cast<std::uint8_t>(nlen >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < data.size());
  PutBigEndian(&out, Adler32(data));
  return out;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kModulus = 65521;
  // 5552 bytes is the longest run whose sums cannot overflow 32 bits before
  // they are reduced.
  constexpr std::size_t kRun = 5552;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::size_t start = 0; start < bytes.size(); start += kRun) {
    std::size_t end = std::min(bytes.size(), start + kRun);
    for (std::size_t i = start; i < end; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
  }
  return (b << 16) | a;
}

std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height,
                                    std::span<const std::uint32_t> pixels) {
  if (width <= 0 || height <= 0) return {};
  auto w = static_cast<std::size_t>(width);
  auto h = static_cast<std::size_t>(height);
  if (pixels.size() / w != h || pixels.size() % w != 0) return {};

  std::vector<std::uint8_t> rows;
  rows.reserve(h * (1 + 3 * w));
  for (std::size_t y = 0; y < h; ++y) {
    rows.push_back(0);  // filter type None
    for (std::uint32_t rgb : pixels.subspan(y * w, w)) {
      rows.push_back(static_cast<std::uint8_t>(rgb >> 16));
      rows.push_back(static_cast<std::uint8_t>(rgb >> 8));
      rows.push_back(static_cast<std::uint8_t>(rgb));
    }
  }

  std::vector<std::uint8_t> header;
  PutBigEndian(&header, static_cast<std::uint32_t>(width));
  PutBigEndian(&header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});

  std::vector<std::uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  PutChunk(&out, "IHDR", header);
  PutChunk(&out, "IDAT", StoredZlib(rows));
  PutChunk(&out, "IEND", {});
  return out;
}

}  // namespace riviz
