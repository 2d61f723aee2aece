/*
 * Checks the size arithmetic for packed frames with plain headers and no pixel data: colour table
 * length, offset of the rows, row stride and image size.
 */
#include "frame/packed_frame.h"

#include <gtest/gtest.h>

namespace {

struct ColorCountCase {
  WORD bits;
  DWORD clrUsed;
  DWORD expected;
};

TEST(PackedFrame, ColorCountFollowsClrUsedThenTheBitCount) {
  // A non-zero biClrUsed wins at either depth tried: 8 bits with 17 gives 17, not 256.
  const ColorCountCase cases[] = {{1, 0, 2},  {4, 0, 16}, {8, 0, 256}, {16, 0, 0},
                                  {24, 0, 0}, {32, 0, 0}, {8, 17, 17}, {24, 3, 3}};
  for (const auto& c : cases) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biBitCount = c.bits;
    h.biClrUsed = c.clrUsed;
    EXPECT_EQ(ColorCount(h), c.expected) << c.bits << " bits, biClrUsed " << c.clrUsed;
    EXPECT_EQ(ColorCount(&h), c.expected);
    // Each colour takes 4 bytes after the 40-byte header, so 17 colours put the rows at 108.
    EXPECT_EQ(PackedBitsOffset(h), 40 + 4 * c.expected);
  }
  EXPECT_EQ(ColorCount(nullptr), 0u);
}

TEST(PackedFrame, RowsArePaddedToFourBytes) {
  EXPECT_EQ(PackedRowBytes(160, 24), 480u);
  EXPECT_EQ(PackedRowBytes(161, 24), 484u);
  EXPECT_EQ(PackedRowBytes(3, 1), 4u);
  // 33 bits need 5 bytes, which round up to 8.
  EXPECT_EQ(PackedRowBytes(33, 1), 8u);
  EXPECT_EQ(PackedRowBytes(5, 16), 12u);
  BITMAPINFOHEADER h{};
  h.biWidth = 161;
  h.biHeight = -7;
  h.biBitCount = 24;
  EXPECT_EQ(PackedImageBytes(h), 484u * 7u) << "a top-down frame has |height| rows";
}

}  // namespace
