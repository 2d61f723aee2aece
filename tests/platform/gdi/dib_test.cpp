// DIB to bitmap and back: CreateDIBitmap, SetDIBits, GetDIBits, GetObject, the screen's depth.
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "tests/support/dib_test_util.h"

#include <gtest/gtest.h>

#include <string>

#include <cstdlib>
#include <vector>

using testutil::ColorAt;
using testutil::Header;
using testutil::MakePackedFrame;

namespace {

// The screen depth is one setting for the whole process, so a test that changes it has to put 32
// back. TearDown does so even after a failed ASSERT. Several of the plain Dib tests create bitmaps
// without choosing a depth and compare the bytes exactly, so they rely on 32.
class ScreenDepth : public testing::Test {
 protected:
  void TearDown() override { platform::gdi::SetScreenBitsPerPixelForTesting(32); }
};

// One trip from a source DIB through a bitmap to a second DIB. The source, bitmap and read-back
// depths are set separately, because each change of depth is a conversion of its own. The
// tolerance is above 0 only where the bitmap holds fewer bits than the source.
struct RoundTripCase {
  const char* name;
  int bits;  // of the source DIB
  int width;
  int height;    // negative: top-down
  int screen;    // screen depth when the bitmap is made
  int readBits;  // of the DIB read back
  bool readTopDown;
  int tolerance;  // per channel; 0: exact
};

class DibRoundTrip : public testing::TestWithParam<RoundTripCase> {
 protected:
  void TearDown() override { platform::gdi::SetScreenBitsPerPixelForTesting(32); }
};

TEST_P(DibRoundTrip, PixelsComeBackInTheirPlaces) {
  const RoundTripCase& c = GetParam();
  // This has to precede CreateDIBitmap, since a bitmap takes the screen's depth when it is made
  // and keeps it.
  platform::gdi::SetScreenBitsPerPixelForTesting(c.screen);
  // Only depths up to 8 carry a colour table here: 1 bit gives 2 entries, 4 bits 16 and 8 bits
  // 256. For 16, 24 and 32 bits the count is 0, so the pixels follow the header directly.
  const int colors = c.bits <= 8 ? (1 << c.bits) : 0;
  const std::vector<BYTE> frame = MakePackedFrame(c.width, c.height, c.bits, colors, 7);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(frame.data());
  const BYTE* table = frame.data() + sizeof(BITMAPINFOHEADER);
  // Table entries take 4 bytes each, so a 1-bit frame has its pixels at 40 + 4 * 2 = byte 48.
  const BYTE* pixels = table + 4 * colors;

  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, pixels, info, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  BITMAP description{};
  ASSERT_EQ(GetObject(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
  EXPECT_EQ(description.bmWidth, c.width);
  EXPECT_EQ(description.bmHeight, std::abs(c.height));
  EXPECT_EQ(description.bmBitsPixel, c.screen) << "a bitmap takes the screen's format";

  const int rows = std::abs(c.height);
  BITMAPINFOHEADER readHeader{};
  readHeader.biSize = sizeof readHeader;
  readHeader.biWidth = c.width;
  // The row order asked for here need not match that of the source. ColorAt is given each DIB's
  // own header, so both sides are compared by picture position and not by memory offset.
  readHeader.biHeight = c.readTopDown ? -rows : rows;
  readHeader.biPlanes = 1;
  readHeader.biBitCount = static_cast<WORD>(c.readBits);
  // The 0xEE fill makes bytes that GetDIBits leaves alone visible: without it, padding that was
  // never written would already read as zero and pass the check at the end.
  std::vector<BYTE> out(static_cast<std::size_t>(testutil::RowBytes(c.width, c.readBits)) * rows, 0xEE);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, static_cast<UINT>(rows), out.data(),
                      reinterpret_cast<BITMAPINFO*>(&readHeader), DIB_RGB_COLORS),
            rows);

  int mismatches = 0;
  // Both loops stop after 5 mismatches. A wrong conversion in the 160 x 120 case could otherwise
  // report 19200 failures.
  for (int y = 0; y < rows && mismatches < 5; ++y) {
    for (int x = 0; x < c.width && mismatches < 5; ++x) {
      const std::uint32_t want = ColorAt(Header(frame), table, pixels, x, y);
      const std::uint32_t got = ColorAt(readHeader, nullptr, out.data(), x, y);
      bool same = true;
      // Channels are compared one by one, so that a carry between them cannot hide or exaggerate a
      // difference. A 5-bit channel loses the low 3 bits of an 8-bit value, at most 7 when cut
      // off, which a tolerance of 8 admits.
      for (int shift : {0, 8, 16}) {
        same = same && std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)) <=
                           c.tolerance;
      }
      // The colour comparison covers the low 24 bits, so the fourth byte needs its own check. It
      // can survive only if source, bitmap and read-back all have 32 bits, as the other formats
      // have no room for it.
      if (c.bits == 32 && c.readBits == 32 && c.screen == 32) {
        same = same &&
               testutil::PixelAt(Header(frame), pixels, x, y)[3] == testutil::PixelAt(readHeader, out.data(), x, y)[3];
      }
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): want " << std::hex << want << " got " << got;
      }
    }
  }
  // Row padding of what GetDIBits wrote reads as zero.
  const int used = (c.width * c.readBits + 7) / 8;
  // Rows are padded to a multiple of 4 bytes. At width 161 and 24 bits, 483 bytes are used and the
  // stride is 484, leaving one byte to check; at width 13 and 16 bits it is 26 of 28. Rows of
  // 32-bit pixels have no padding, so the inner loop does nothing for them.
  const int stride = testutil::RowBytes(c.width, c.readBits);
  for (int y = 0; y < rows; ++y) {
    for (int i = used; i < stride; ++i) EXPECT_EQ(out[static_cast<std::size_t>(y) * stride + i], 0);
  }
  EXPECT_TRUE(DeleteObject(bitmap));
  ReleaseDC(nullptr, screen);
}

// The odd widths are deliberate edge cases. 161 pixels of 24 bits leave one padding byte, 37
// pixels of 4 bits end in the middle of byte 19, and 37 pixels of 1 bit use 5 of the last byte's 8
// bits. Keep such widths when adding formats, or stride mistakes go unnoticed.
INSTANTIATE_TEST_SUITE_P(Formats, DibRoundTrip,
                         testing::Values(RoundTripCase{"Rgb24BottomUpOn32", 24, 160, 120, 32, 24, false, 0},
                                         RoundTripCase{"Rgb24PaddedTopDownOn32", 24, 161, -7, 32, 24, false, 0},
                                         RoundTripCase{"Rgb24PaddedOn24ReadTopDown", 24, 161, 9, 24, 24, true, 0},
                                         RoundTripCase{"Rgb32KeepsFourthByte", 32, 33, 5, 32, 32, false, 0},
                                         RoundTripCase{"Rgb32TopDownKeepsFourthByte", 32, 33, -5, 32, 32, true, 0},
                                         RoundTripCase{"Rgb32On24", 32, 17, 6, 24, 24, false, 0},
                                         RoundTripCase{"Rgb24On32Read32", 24, 31, 4, 32, 32, false, 0},
                                         RoundTripCase{"Rgb555On16", 16, 13, 6, 16, 16, false, 0},
                                         RoundTripCase{"Rgb555On32", 16, 13, -6, 32, 16, false, 0},
                                         RoundTripCase{"Rgb24On16IsReducedTo565", 24, 19, 5, 16, 24, false, 8},
                                         RoundTripCase{"Indexed8On32", 8, 37, 5, 32, 24, false, 0},
                                         RoundTripCase{"Indexed4On24", 4, 37, -5, 24, 24, false, 0},
                                         RoundTripCase{"Indexed1On32", 1, 37, 5, 32, 32, true, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Dib, EightBitReadBackUsesTheColourTableItHandsOut) {
  // Colours on the 6-level cube survive a read into 8 bits with the table GetDIBits writes.
  std::vector<BYTE> frame = MakePackedFrame(6, 6, 24);
  BYTE* pixels = frame.data() + sizeof(BITMAPINFOHEADER);
  // The index gives row i / 6 and column i % 6, and 51 * 5 = 255 makes six even levels per
  // channel. Pixel 8, for example, is row 1, column 2: blue 102, green 51 and red 51 * (11 % 6) =
  // 255. Rows are 20 bytes apart, as 18 bytes of colour are padded to 20.
  for (int i = 0; i < 6 * 6; ++i) {
    BYTE* p = pixels + (i / 6) * testutil::RowBytes(6, 24) + (i % 6) * 3;
    p[0] = static_cast<BYTE>(51 * (i % 6));
    p[1] = static_cast<BYTE>(51 * (i / 6));
    p[2] = static_cast<BYTE>(51 * ((i + 3) % 6));
  }
  const auto* info = reinterpret_cast<const BITMAPINFO*>(frame.data());
  HBITMAP bitmap = CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, pixels, info, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  // GetDIBits writes the colour table behind the header, so an 8-bit read needs room for all 256
  // entries there; a bare BITMAPINFOHEADER would be overrun.
  std::vector<BYTE> readInfo(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(readInfo.data());
  *h = Header(frame);
  h->biBitCount = 8;
  std::vector<BYTE> out(static_cast<std::size_t>(testutil::RowBytes(6, 8)) * 6);
  ASSERT_EQ(
      GetDIBits(nullptr, bitmap, 0, 6, out.data(), reinterpret_cast<BITMAPINFO*>(readInfo.data()), DIB_RGB_COLORS), 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      // The index is looked up in the table that came back with it, so the test does not depend on
      // the order of the palette, only on table and indices agreeing.
      EXPECT_EQ(ColorAt(*h, readInfo.data() + sizeof(BITMAPINFOHEADER), out.data(), x, y),
                ColorAt(Header(frame), nullptr, pixels, x, y));
    }
  }
  DeleteObject(bitmap);
}

TEST(Dib, SetDIBitsWritesOnlyTheScanLinesAsked) {
  const std::vector<BYTE> first = MakePackedFrame(8, 8, 32, 0, 1);
  const std::vector<BYTE> second = MakePackedFrame(8, 8, 32, 0, 2);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(first.data());
  const BYTE* firstPixels = first.data() + sizeof(BITMAPINFOHEADER);
  const BYTE* secondPixels = second.data() + sizeof(BITMAPINFOHEADER);
  HBITMAP bitmap = CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, firstPixels, info, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  // Scan lines 2..4 of a bottom-up DIB are picture rows 5..3; the bits start at scan line 2.
  EXPECT_EQ(SetDIBits(nullptr, bitmap, 2, 3, secondPixels + 2 * 32, info, DIB_RGB_COLORS), 3);
  EXPECT_EQ(SetDIBits(nullptr, bitmap, 6, 5, secondPixels + 6 * 32, info, DIB_RGB_COLORS), 2) << "clipped to the DIB";
  // A start equal to the height leaves nothing to copy and gives 0.
  EXPECT_EQ(SetDIBits(nullptr, bitmap, 8, 1, secondPixels, info, DIB_RGB_COLORS), 0);
  std::vector<BYTE> out(8 * 32);
  BITMAPINFOHEADER h = Header(first);
  ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 8, out.data(), reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS), 8);
  for (int scan = 0; scan < 8; ++scan) {
    const bool replaced = (scan >= 2 && scan <= 4) || scan >= 6;
    const BYTE* want = (replaced ? secondPixels : firstPixels) + scan * 32;
    EXPECT_EQ(std::memcmp(out.data() + scan * 32, want, 32), 0) << "scan line " << scan;
  }
  DeleteObject(bitmap);
}

TEST(Dib, GetDIBitsWithoutBitsCompletesTheHeader) {
  platform::gdi::SetScreenBitsPerPixelForTesting(24);
  // The depth is 24 just for this call and goes back to 32 before the assertion, because a plain
  // TEST has no TearDown to restore it after an early exit.
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 161, 10);
  platform::gdi::SetScreenBitsPerPixelForTesting(32);
  ASSERT_NE(bitmap, nullptr);

  // With null bits and a bit count of 0, GetDIBits describes the bitmap itself. The image size
  // includes padding: 161 * 3 = 483 bytes, padded to 484 per row.
  BITMAPINFOHEADER own{};
  own.biSize = sizeof own;
  EXPECT_NE(GetDIBits(nullptr, bitmap, 0, 10, nullptr, reinterpret_cast<BITMAPINFO*>(&own), DIB_RGB_COLORS), 0);
  EXPECT_EQ(own.biWidth, 161);
  EXPECT_EQ(own.biHeight, 10);
  EXPECT_EQ(own.biPlanes, 1);
  EXPECT_EQ(own.biBitCount, 24) << "the format of the bitmap, not of today's screen";
  EXPECT_EQ(own.biCompression, BI_RGB);
  EXPECT_EQ(own.biSizeImage, 484u * 10u);

  std::vector<BYTE> withTable(sizeof(BITMAPINFOHEADER) + 16 * 4, 0xCD);
  auto* asked = reinterpret_cast<BITMAPINFOHEADER*>(withTable.data());
  *asked = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 161, -10, 1, 4, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_NE(GetDIBits(nullptr, bitmap, 0, 10, nullptr, reinterpret_cast<BITMAPINFO*>(withTable.data()), DIB_RGB_COLORS),
            0);
  EXPECT_EQ(asked->biSizeImage, 84u * 10u);
  // This is the unused byte of entry 15, the last in the buffer. It held 0xCD before, so a 0 shows
  // that the table was written to its end.
  EXPECT_EQ(withTable[sizeof(BITMAPINFOHEADER) + 15 * 4 + 3], 0) << "the colour table was filled in";
  DeleteObject(bitmap);
}

// Describes a DIB that has to be turned down, by CreateDIBitmap, SetDIBits and GetDIBits alike.
struct RefusalCase {
  const char* name;
  WORD bits;
  DWORD compression;
  LONG width;
  DWORD headerSize;
  UINT usage;
};

class DibRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(DibRefusal, IsRefusedAndTheBitmapKeepsItsPixels) {
  const RefusalCase& c = GetParam();
  const std::vector<BYTE> good = MakePackedFrame(8, 4, 24, 0, 3);
  const auto* goodInfo = reinterpret_cast<const BITMAPINFO*>(good.data());
  HBITMAP bitmap = CreateDIBitmap(nullptr, &goodInfo->bmiHeader, CBM_INIT, good.data() + 40, goodInfo, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);

  // Laid out for the largest case: 40 bytes of header, 1024 of colour table and 128 of pixels,
  // enough for 8 x 4 at 32 bits. A call that wrongly accepts the header then fails the expectation
  // instead of reading outside the buffer.
  std::vector<BYTE> bad(40 + 256 * 4 + 8 * 4 * 4, 0x55);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bad.data());
  *h = BITMAPINFOHEADER{c.headerSize, c.width, 4, 1, c.bits, c.compression, 0, 0, 0, 0, 0};
  const auto* badInfo = reinterpret_cast<const BITMAPINFO*>(bad.data());
  EXPECT_EQ(CreateDIBitmap(nullptr, h, CBM_INIT, bad.data() + 40 + 1024, badInfo, c.usage), nullptr);
  EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 4, bad.data() + 40 + 1024, badInfo, c.usage), 0);
  std::vector<BYTE> out(bad.size());
  EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 4, out.data(), reinterpret_cast<BITMAPINFO*>(bad.data()), c.usage), 0);

  // The 24-bit source passes through a 32-bit bitmap and back without loss, and its 24-byte rows
  // need no padding, so the 96 pixel bytes can be compared whole. Any write by the refused
  // SetDIBits would show.
  std::vector<BYTE> now(good.size() - 40);
  BITMAPINFOHEADER readHeader = Header(good);
  ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 4, now.data(), reinterpret_cast<BITMAPINFO*>(&readHeader), DIB_RGB_COLORS),
            4);
  EXPECT_EQ(std::memcmp(now.data(), good.data() + 40, now.size()), 0);
  DeleteObject(bitmap);
}

// Each case is a header of otherwise usable form with one property that is not accepted. Size 12
// is that of the older BITMAPCOREHEADER, and DIB_PAL_COLORS means that the table holds palette
// indices rather than colours.
INSTANTIATE_TEST_SUITE_P(Formats, DibRefusal,
                         testing::Values(RefusalCase{"Rle8", 8, BI_RLE8, 8, 40, DIB_RGB_COLORS},
                                         RefusalCase{"Bitfields", 16, BI_BITFIELDS, 8, 40, DIB_RGB_COLORS},
                                         RefusalCase{"Jpeg", 24, BI_JPEG, 8, 40, DIB_RGB_COLORS},
                                         RefusalCase{"TwoBits", 2, BI_RGB, 8, 40, DIB_RGB_COLORS},
                                         RefusalCase{"ZeroWidth", 24, BI_RGB, 0, 40, DIB_RGB_COLORS},
                                         RefusalCase{"CoreHeader", 24, BI_RGB, 8, 12, DIB_RGB_COLORS},
                                         RefusalCase{"PaletteIndices", 8, BI_RGB, 8, 40, DIB_PAL_COLORS}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenDepth, BitmapsKeepTheDepthTheyWereMadeWith) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  HBITMAP deep = CreateCompatibleBitmap(screen, 4, 4);
  platform::gdi::SetScreenBitsPerPixelForTesting(16);
  // The DC obtained before the change reports the new depth, so the value is looked up at each
  // call and not stored in the DC.
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
  HBITMAP shallow = CreateCompatibleBitmap(screen, 4, 4);
  platform::gdi::SetScreenBitsPerPixelForTesting(8);  // not a depth this layer offers: ignored
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
  BITMAP a{}, b{};
  GetObject(deep, sizeof a, &a);
  GetObject(shallow, sizeof b, &b);
  EXPECT_EQ(a.bmBitsPixel, 32);
  // Four pixels take 4 * 4 = 16 bytes at 32 bits and 4 * 2 = 8 at 16 bits. The deep bitmap is
  // examined after the switch to 16, so its values show that the change did not reach it.
  EXPECT_EQ(a.bmWidthBytes, 16);
  EXPECT_EQ(b.bmBitsPixel, 16);
  EXPECT_EQ(b.bmWidthBytes, 8);
  DeleteObject(deep);
  DeleteObject(shallow);
  ReleaseDC(nullptr, screen);
}

TEST(Dib, DeletedAndBadHandlesGiveFailures) {
  // Counts are compared with this starting value, not with 0, since objects from elsewhere in the
  // process may be alive.
  const platform::gdi::ObjectCounts before = platform::gdi::ObjectCountsForTesting();
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 2, 2);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().objects, before.objects + 1);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().objects, before.objects);
  BITMAP description{};
  EXPECT_EQ(GetObject(bitmap, sizeof description, &description), 0);
  EXPECT_FALSE(DeleteObject(bitmap));
  // Header and pixels are valid, 2 * 2 * 4 = 16 bytes, so the dead handle is the one reason left
  // for the two calls to fail.
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  BYTE pixels[16] = {};
  EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 2, pixels, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 2, pixels, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS), 0);
  EXPECT_EQ(CreateDIBitmap(nullptr, nullptr, CBM_INIT, pixels, nullptr, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBitmap(nullptr, &h, CBM_INIT, nullptr, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().objects, before.objects) << "failed creations leave nothing";
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_PALETTE))) << "stock objects answer TRUE";
  WORD entries = 0;
  // For a palette GetObject stores the number of entries as a WORD, so the 2 is the count of bytes
  // written, not of colours.
  EXPECT_EQ(GetObject(GetStockObject(DEFAULT_PALETTE), sizeof entries, &entries), 2) << "and stay";
}

}  // namespace
