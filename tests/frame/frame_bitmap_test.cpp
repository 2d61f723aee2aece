// The picture: packed frames in, bitmaps reused or replaced, lending, drawing, and back out.
#include "frame/frame_bitmap.h"
#include "frame/packed_frame.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/global_memory.h"
#include "platform/gdi/surface.h"
#include "tests/support/dib_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testutil::ColorAt;
using testutil::Header;
using testutil::MakePackedFrame;
using testutil::PixelAt;

namespace {

// Loads synthetic packed frames into a picture, reads them back through ToPackedFrame and compares
// them pixel by pixel. The fixture notes the numbers of GDI objects, device contexts and global
// blocks before a test and expects the same afterwards, so tests keep their pictures local and
// free the blocks they take. Some tests change the screen depth, a global setting that decides the
// depth of new bitmaps, and TearDown puts it back. Borrowing the memory DC locks the picture
// against new frames until ReleaseMemDC, an order that several tests rely on.
class FrameBitmap : public testing::Test {
 protected:
  void SetUp() override {
    m_before = platform::gdi::ObjectCountsForTesting();
    m_blocksBefore = platform::gdi::GlobalBlockCountForTesting();
  }
  void TearDown() override {
    // Done for each test, so one that switches to 24 bits does not change the depth for the next.
    platform::gdi::SetScreenBitsPerPixelForTesting(32);
    // Whatever a test made, its pictures are gone by now: nothing may be left behind.
    EXPECT_EQ(platform::gdi::ObjectCountsForTesting().objects, m_before.objects);
    EXPECT_EQ(platform::gdi::ObjectCountsForTesting().dcs, m_before.dcs);
    EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), m_blocksBefore);
  }

  // The picture as a packed frame (copied out of its block, which is freed).
  static std::vector<BYTE> Packed(CFrameBitmap& picture) {
    HGLOBAL block = picture.ToPackedFrame();
    if (!block) return {};
    // The block may be slightly larger than the frame, so the copy can end in spare bytes;
    // comparisons go by the header and do not look at them.
    const SIZE_T size = GlobalSize(block);
    const auto* p = static_cast<const BYTE*>(GlobalLock(block));
    std::vector<BYTE> copy(p, p + size);
    GlobalUnlock(block);
    // Freed here, or the block count in TearDown would not match.
    GlobalFree(block);
    return copy;
  }

  // Compares the picture in `packed` with `frame` (pixels start at biSize + 4 x biClrUsed).
  static void ExpectSamePicture(const std::vector<BYTE>& frame, const std::vector<BYTE>& packed) {
    ASSERT_GE(packed.size(), sizeof(BITMAPINFOHEADER));
    const BITMAPINFOHEADER& in = Header(frame);
    const BITMAPINFOHEADER& out = Header(packed);
    ASSERT_EQ(out.biWidth, in.biWidth);
    // The picture comes out with a positive height even when the frame was top-down.
    ASSERT_EQ(out.biHeight, std::abs(in.biHeight));
    const BYTE* inTable = frame.data() + in.biSize;
    // With 3 table entries the pixels start at 40 + 12 = 52, with 256 at 40 + 1024 = 1064.
    const BYTE* inPixels = inTable + 4 * in.biClrUsed;
    const BYTE* outPixels = packed.data() + PackedBitsOffset(out);
    // Stops after five wrong pixels, so a completely wrong picture does not flood the log.
    int mismatches = 0;
    for (int y = 0; y < out.biHeight && mismatches < 5; ++y) {
      for (int x = 0; x < out.biWidth && mismatches < 5; ++x) {
        // Each side is read with its own header, so the same x and y name the same pixel despite
        // different depths or row orders. The picture needs no colour table at 24 or 32 bits.
        bool same = ColorAt(in, inTable, inPixels, x, y) == ColorAt(out, nullptr, outPixels, x, y);
        // The fourth byte is no part of the colour, so it is compared separately when both sides
        // have one.
        if (in.biBitCount == 32 && out.biBitCount == 32) {
          same = same && PixelAt(in, inPixels, x, y)[3] == PixelAt(out, outPixels, x, y)[3];
        }
        if (!same) {
          ++mismatches;
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
  }

  platform::gdi::ObjectCounts m_before;
  SIZE_T m_blocksBefore = 0;
};

struct RoundTripCase {
  const char* name;
  int bits;
  int width;
  // The sign reaches the frame header unchanged.
  int height;  // negative: top-down
  int screen;
};

class FrameRoundTrip : public FrameBitmap, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(FrameRoundTrip, FrameToBitmapToPackedFrameIsPixelExact) {
  const RoundTripCase& c = GetParam();
  // Set before the frame is loaded, because the bitmap takes its depth from the screen at that
  // moment.
  platform::gdi::SetScreenBitsPerPixelForTesting(c.screen);
  const std::vector<BYTE> frame = MakePackedFrame(c.width, c.height, c.bits, 0, 11);
  CFrameBitmap picture;
  ASSERT_TRUE(picture.SetFromFrame(&Header(frame)));
  const std::vector<BYTE> packed = Packed(picture);
  ASSERT_FALSE(packed.empty());
  // A 24-bit frame on a 32-bit screen therefore comes back with 32 bits.
  EXPECT_EQ(Header(packed).biBitCount, c.screen) << "the picture comes out in the screen's depth";
  ExpectSamePicture(frame, packed);
}

// A width of 161 at 24 bits gives rows of 483 bytes padded to 484, while 160 gives 480 and no
// padding; a mistake in the row length shows in the first kind.
INSTANTIATE_TEST_SUITE_P(Frames, FrameRoundTrip,
                         testing::Values(RoundTripCase{"Rgb24On24", 24, 160, 120, 24},
                                         RoundTripCase{"Rgb24PaddedOn24", 24, 161, 9, 24},
                                         RoundTripCase{"Rgb24PaddedTopDownOn24", 24, 161, -9, 24},
                                         RoundTripCase{"Rgb24On32", 24, 161, 9, 32},
                                         RoundTripCase{"Rgb32On32", 32, 64, 48, 32},
                                         RoundTripCase{"Rgb32TopDownOn32", 32, 33, -5, 32}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FrameBitmap, EightBitFrameLandsWithTheColoursOfItsTable) {
  // The short table matters: code that assumed 256 entries would start reading rows 1012 bytes too
  // late.
  for (int colors : {256, 3}) {
    SCOPED_TRACE(colors);
    // The rows start right after the biClrUsed entries of the table.
    const std::vector<BYTE> frame = MakePackedFrame(37, 11, 8, colors, 5);
    CFrameBitmap picture;
    ASSERT_TRUE(picture.SetFromFrame(&Header(frame)));
    ExpectSamePicture(frame, Packed(picture));
  }
}

struct RefusalCase {
  const char* name;
  DWORD compression;
  // When set, a null pointer is passed and the compression plays no part.
  bool null;
};

class FrameRefusal : public FrameBitmap, public testing::WithParamInterface<RefusalCase> {};

TEST_P(FrameRefusal, IsRefusedAndThePreviousPictureStays) {
  const std::vector<BYTE> shown = MakePackedFrame(20, 10, 24, 0, 1);
  CFrameBitmap picture;
  ASSERT_TRUE(picture.SetFromFrame(&Header(shown)));
  const HGDIOBJ handle = picture.GetSafeHandle();
  // Same size and depth as the shown frame but other pixels, so the compression is the one reason
  // to refuse it, and a frame copied by mistake would be seen.
  const std::vector<BYTE> other = MakePackedFrame(20, 10, 24, 0, 2, GetParam().compression);
  EXPECT_FALSE(picture.SetFromFrame(GetParam().null ? nullptr : &Header(other)));
  // The handle shows that the bitmap was not replaced, and the comparison below that its pixels
  // were not touched.
  EXPECT_EQ(picture.GetSafeHandle(), handle);
  ExpectSamePicture(shown, Packed(picture));
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameRefusal,
                         testing::Values(RefusalCase{"Null", BI_RGB, true}, RefusalCase{"Rle8", BI_RLE8, false},
                                         RefusalCase{"Bitfields", BI_BITFIELDS, false},
                                         RefusalCase{"Jpeg", BI_JPEG, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FrameBitmap, WhileLentFramesAreRefusedAndNothingChanges) {
  const std::vector<BYTE> shown = MakePackedFrame(20, 10, 24, 0, 1);
  // The two frames would take different paths if accepted: one copied into the existing bitmap,
  // the other replacing it. Both must be held off while the DC is lent.
  const std::vector<BYTE> sameSize = MakePackedFrame(20, 10, 24, 0, 2);
  const std::vector<BYTE> newSize = MakePackedFrame(30, 10, 24, 0, 3);
  CFrameBitmap picture;
  ASSERT_TRUE(picture.SetFromFrame(&Header(shown)));
  const HGDIOBJ handle = picture.GetSafeHandle();
  CDC* dc = picture.GetMemDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(dc->GetSafeHdc(), nullptr);
  EXPECT_EQ(GetCurrentObject(dc->GetSafeHdc(), OBJ_BITMAP), handle) << "the bitmap is selected into the DC";
  EXPECT_FALSE(picture.SetFromFrame(&Header(sameSize)));
  EXPECT_FALSE(picture.SetFromFrame(&Header(newSize)));
  EXPECT_EQ(picture.GetSafeHandle(), handle);
  // Has to come before the read-back and the next SetFromFrame, which is refused while the bitmap
  // is lent.
  picture.ReleaseMemDC();
  ExpectSamePicture(shown, Packed(picture));
  EXPECT_TRUE(picture.SetFromFrame(&Header(sameSize))) << "accepted again once returned";
  ExpectSamePicture(sameSize, Packed(picture));
}

TEST_F(FrameBitmap, SameSizeReusesTheBitmapNewSizeOrDepthReplacesIt) {
  CFrameBitmap picture;
  const std::vector<BYTE> a = MakePackedFrame(40, 30, 24, 0, 1);
  const std::vector<BYTE> b = MakePackedFrame(40, 30, 24, 0, 2);
  const std::vector<BYTE> wider = MakePackedFrame(48, 30, 24, 0, 3);
  ASSERT_TRUE(picture.SetFromFrame(&Header(a)));
  const HGDIOBJ first = picture.GetSafeHandle();
  ASSERT_TRUE(picture.SetFromFrame(&Header(b)));
  EXPECT_EQ(picture.GetSafeHandle(), first) << "same size: rows copied into the same bitmap";
  ExpectSamePicture(b, Packed(picture));

  ASSERT_TRUE(picture.SetFromFrame(&Header(wider)));
  const HGDIOBJ second = picture.GetSafeHandle();
  EXPECT_NE(second, first);
  BITMAP description{};
  // GetObject returns 0 for a handle that no longer names an object.
  EXPECT_EQ(GetObject(first, sizeof description, &description), 0) << "the old bitmap was deleted";
  EXPECT_EQ(picture.GetSize().cx, 48);
  // One more than at the start: the new bitmap exists and the old one is gone.
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().objects, m_before.objects + 1);

  // The same frame follows, so the changed depth alone must cause the new bitmap.
  platform::gdi::SetScreenBitsPerPixelForTesting(24);
  ASSERT_TRUE(picture.SetFromFrame(&Header(wider)));
  EXPECT_NE(picture.GetSafeHandle(), second) << "the screen's depth changed";
  picture.GetBitmap(&description);
  EXPECT_EQ(description.bmBitsPixel, 24);
  ExpectSamePicture(wider, Packed(picture));
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().objects, m_before.objects + 1);
}

TEST_F(FrameBitmap, ToPackedFrameOf24Bit160x120) {
  platform::gdi::SetScreenBitsPerPixelForTesting(24);
  const std::vector<BYTE> frame = MakePackedFrame(160, 120, 24, 0, 4);
  CFrameBitmap picture;
  ASSERT_TRUE(picture.SetFromFrame(&Header(frame)));
  HGLOBAL block = picture.ToPackedFrame();
  ASSERT_NE(block, nullptr);
  // GlobalUnlock returns FALSE when the lock count is already zero.
  EXPECT_FALSE(GlobalUnlock(block)) << "handed over unlocked";
  // 40 + 57600 = 57640 bytes. A row of 480 bytes is a multiple of 4, so there is no padding to
  // add.
  const SIZE_T expected = 40 + 3 * 160 * 120;
  EXPECT_GE(GlobalSize(block), expected);
  // Leaves room for up to 15 bytes of rounding by the allocator.
  EXPECT_LT(GlobalSize(block), expected + 16);
  const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->biSize, 40u);
  EXPECT_EQ(h->biWidth, 160);
  EXPECT_EQ(h->biHeight, 120);
  EXPECT_EQ(h->biPlanes, 1);
  EXPECT_EQ(h->biBitCount, 24);
  EXPECT_EQ(h->biCompression, BI_RGB);
  EXPECT_EQ(h->biSizeImage, 3u * 160u * 120u) << "completed by the first GetDIBits";
  EXPECT_EQ(h->biClrUsed, 0u);
  GlobalUnlock(block);
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), m_blocksBefore + 1) << "only the result block is left";
  GlobalFree(block);
  // The free function with a null bitmap gives null, like the member on an empty picture above.
  EXPECT_EQ(ToPackedFrame(static_cast<HBITMAP>(nullptr)), nullptr);
}

TEST_F(FrameBitmap, WithoutABitmapSizeIsZeroAndDrawCopiesNothing) {
  CFrameBitmap empty;
  EXPECT_EQ(empty.GetSize().cx, 0);
  EXPECT_EQ(empty.GetSize().cy, 0);
  EXPECT_EQ(empty.ToPackedFrame(), nullptr);

  // A known noise image as the target, so that a stray copy from the empty picture would change
  // some pixel.
  const std::vector<BYTE> backdrop = MakePackedFrame(12, 8, 32, 0, 6);
  CFrameBitmap target;
  ASSERT_TRUE(target.SetFromFrame(&Header(backdrop)));
  CDC* dc = target.GetMemDC();
  empty.Draw(dc, 0, 0, SRCCOPY);
  target.ReleaseMemDC();
  ExpectSamePicture(backdrop, Packed(target));
  EXPECT_EQ(platform::gdi::ObjectCountsForTesting().dcs, m_before.dcs) << "Draw returned its memory DC";
}

TEST_F(FrameBitmap, DrawCopiesThePictureToThePlaceAsked) {
  const std::vector<BYTE> small = MakePackedFrame(4, 3, 32, 0, 7);
  const std::vector<BYTE> backdrop = MakePackedFrame(12, 8, 32, 0, 8);
  CFrameBitmap picture, target;
  ASSERT_TRUE(picture.SetFromFrame(&Header(small)));
  ASSERT_TRUE(target.SetFromFrame(&Header(backdrop)));
  CDC* dc = target.GetMemDC();
  picture.Draw(dc, 5, 2, SRCCOPY);
  target.ReleaseMemDC();
  const std::vector<BYTE> packed = Packed(target);
  // 32-bit frames without a colour table have their pixels right after the 40-byte header.
  const BYTE* smallPixels = small.data() + 40;
  const BYTE* backPixels = backdrop.data() + 40;
  const BYTE* outPixels = packed.data() + 40;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      // A 4 x 3 picture drawn at (5, 2) covers columns 5 to 8 and rows 2 to 4; around it the
      // backdrop must be intact.
      const bool inside = x >= 5 && x < 9 && y >= 2 && y < 5;
      const BYTE* want =
          inside ? PixelAt(Header(small), smallPixels, x - 5, y - 2) : PixelAt(Header(backdrop), backPixels, x, y);
      // Compares all four bytes, so the fourth one has to survive the copy as well.
      EXPECT_EQ(std::memcmp(PixelAt(Header(packed), outPixels, x, y), want, 4), 0) << x << ", " << y;
    }
  }
}

TEST_F(FrameBitmap, ThePictureCanBeDrawnOnWhileLent) {
  const std::vector<BYTE> frame = MakePackedFrame(10, 10, 24, 0, 9);
  CFrameBitmap picture;
  ASSERT_TRUE(picture.SetFromFrame(&Header(frame)));
  CDC* dc = picture.GetMemDC();
  // Right and bottom edges are exclusive: columns 2 and 3 and rows 3 and 4 are filled. (3, 4) is
  // thus the last filled pixel, and (5, 5) lies outside.
  dc->FillSolidRect(RECT{2, 3, 4, 5}, RGB(1, 2, 3));
  CDC* again = picture.GetMemDC();  // a second borrow replaces the first DC
  // The same CDC object is handed out again, so the pointer from the first borrow can still be
  // used.
  EXPECT_EQ(again, dc);
  EXPECT_EQ(dc->GetPixel(3, 4), RGB(1, 2, 3));
  picture.ReleaseMemDC();
  picture.ReleaseMemDC();  // harmless when not lent
  const std::vector<BYTE> packed = Packed(picture);
  // RGB(1, 2, 3) keeps red in the lowest byte, while ColorAt puts it in the highest of the three,
  // hence 0x010203.
  EXPECT_EQ(ColorAt(Header(packed), nullptr, packed.data() + 40, 3, 4), 0x010203u);
  EXPECT_EQ(ColorAt(Header(packed), nullptr, packed.data() + 40, 5, 5),
            ColorAt(Header(frame), nullptr, frame.data() + 40, 5, 5));
}

TEST_F(FrameBitmap, DestroyedWhileLentLeavesNothingBehind) {
  const std::vector<BYTE> frame = MakePackedFrame(10, 10, 24, 0, 10);
  auto picture = std::make_unique<CFrameBitmap>();
  ASSERT_TRUE(picture->SetFromFrame(&Header(frame)));
  // Not released on purpose: the destructor has to take the bitmap out of the DC and get rid of
  // both.
  picture->GetMemDC();
  picture.reset();  // the fixture checks that the DC and the bitmap are gone
}

}  // namespace
