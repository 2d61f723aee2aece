// The DIB layout helpers: row and image bytes against hand-worked values, the header read from
// a block at any alignment.
#include "platform/base/dib_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using platform::base::DibImageBytes;
using platform::base::DibRowBytes;
using platform::base::ReadDibHeader;

// Fields not set here stay zero, biSizeImage included, so the expected sizes follow from width,
// height and depth alone.
BITMAPINFOHEADER Header(LONG width, LONG height, WORD bitCount) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  return h;
}

TEST(DibLayout, RowBytesArePaddedToFourBytes) {
  struct Case {
    std::int64_t width;
    unsigned bits;
    std::uint64_t bytes;  // worked by hand: ceil(width x bits / 8) rounded up to 4
  };
  // For {161, 24}, 3864 bits make 483 bytes, padded to 484; for {33, 1}, 33 bits need 5 bytes,
  // padded to 8. A negative width or a zero depth gives 0, not a wrapped unsigned value.
  const Case cases[] = {
      {0, 24, 0},
      {1, 24, 4},
      {3, 24, 12},
      {5, 24, 16},
      {640, 24, 1920},
      {1, 1, 4},
      {32, 1, 4},
      {33, 1, 8},
      {7, 4, 4},
      {9, 4, 8},
      {3, 8, 4},
      {5, 16, 12},
      {1, 32, 4},
      {161, 24, 484},
      {1920, 32, 7680},
      {-1, 24, 0},
      {-640, 32, 0},
      {1, 0, 0},
      // Beyond 32 bits: the widest header at the deepest depth.
      {std::numeric_limits<LONG>::max(), 32, 8589934588ULL},
      {std::numeric_limits<LONG>::max(), 65535, 17591917600772ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
    EXPECT_EQ(DibRowBytes(c.width, c.bits), c.bytes);
  }
}

TEST(DibLayout, ImageBytesCountEveryStoredRowInEitherOrder) {
  // Three 24-bit pixels take 9 bytes, padded to 12; five such rows make 60.
  EXPECT_EQ(DibImageBytes(Header(3, 5, 24)), 60u);
  EXPECT_EQ(DibImageBytes(Header(3, -5, 24)), 60u) << "top-down";
  EXPECT_EQ(DibImageBytes(Header(640, 480, 32)), 1228800u);
  EXPECT_EQ(DibImageBytes(Header(640, 0, 24)), 0u);
  EXPECT_EQ(DibImageBytes(Header(0, 480, 24)), 0u);
  // A negative height marks row order and still counts rows, but a negative width yields no bytes.
  EXPECT_EQ(DibImageBytes(Header(-640, 480, 24)), 0u);
  EXPECT_EQ(DibImageBytes(Header(640, 480, 0)), 0u);
  // |INT32_MIN| rows of 4 bytes: 2^33, in 64 bits.
  EXPECT_EQ(DibImageBytes(Header(1, std::numeric_limits<LONG>::min(), 8)), 8589934592ULL);
  // Rows of 262144 bytes times 65536 rows make 2^34, which a 32-bit product would wrap to 0.
  EXPECT_EQ(DibImageBytes(Header(65536, 65536, 32)), 17179869184ULL);
}

TEST(DibLayout, HeaderIsReadFromAnyOffsetOfABlock) {
  BITMAPINFOHEADER written = Header(-321, 123, 16);
  written.biCompression = 3;
  written.biSizeImage = 0x01020304;
  written.biXPelsPerMeter = -7;
  written.biClrUsed = 200;
  written.biClrImportant = 0xFFFFFFFF;
  // Offsets 0 to 3 cover each possible misalignment of a structure that needs 4-byte alignment.
  for (std::size_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    // The 0xAA filler surrounds the header, so a read starting at the wrong byte picks it up and
    // fails the comparison.
    std::vector<BYTE> block(offset + sizeof written + 8, 0xAA);
    std::memcpy(block.data() + offset, &written, sizeof written);
    const BITMAPINFOHEADER read = ReadDibHeader(block.data() + offset);
    // Comparing raw bytes is valid because this structure has no padding; the field checks below
    // show which value broke.
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);
    EXPECT_EQ(read.biWidth, -321);
    EXPECT_EQ(read.biBitCount, 16);
    EXPECT_EQ(read.biSizeImage, 0x01020304u);
    EXPECT_EQ(read.biClrImportant, 0xFFFFFFFFu);
  }
}

}  // namespace
