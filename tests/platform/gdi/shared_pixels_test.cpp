// Bitmaps in pixel memory the display reads: where their rows live, the wait before writing,
// and the BitBlt offered to the window service's presenter.
#include "platform/gdi/shared_pixels.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using platform::gdi::SharedBlit;
using platform::gdi::SharedPixels;
using platform::gdi::Surface;

// Shared memory as a plain buffer; it notes each wait before a write and what the bytes were then.
class FakePixels final : public SharedPixels {
 public:
  explicit FakePixels(std::size_t size) : bytes(size, 0) {}
  BYTE* Data() override { return bytes.data(); }
  std::size_t Size() const override { return bytes.size(); }
  void BeforeWrite() override {
    ++waits;
    atLastWait = bytes;
  }
  std::vector<BYTE> bytes;
  int waits = 0;
  std::vector<BYTE> atLastWait;
};

class SharedPixelsTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::gdi::SetSharedPixelsAllocator([this](std::size_t bytes) -> std::shared_ptr<SharedPixels> {
      ++m_asked;
      if (m_refuse) return nullptr;
      auto pixels = std::make_shared<FakePixels>(bytes);
      m_made.push_back(pixels);
      return pixels;
    });
  }
  void TearDown() override {
    platform::gdi::SetSharedPixelsAllocator({});
    platform::gdi::SetSharedBlitPresenter({});
    platform::gdi::SetWindowSurfaceProvider({});
    platform::gdi::SetScreenBitsPerPixelForTesting(32);
  }

  int m_asked = 0;
  bool m_refuse = false;
  std::vector<std::shared_ptr<FakePixels>> m_made;
};

// A bottom-up 24-bit DIB of w x h whose pixel (x, y) (y counted from the top) is B = x, G = y,
// R = 0x80 | x + y; and the same picture as the top-down B, G, R, X rows of a 32-bit bitmap
// (the fourth byte is not compared).
struct Picture {
  Picture(int w, int h) : width(w), height(h) {
    const int stride = (w * 3 + 3) & ~3;
    dib.assign(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
      BYTE* row = dib.data() + static_cast<std::size_t>(h - 1 - y) * stride;
      for (int x = 0; x < w; ++x) {
        row[3 * x] = static_cast<BYTE>(x);
        row[3 * x + 1] = static_cast<BYTE>(y);
        row[3 * x + 2] = static_cast<BYTE>(0x80 | (x + y));
      }
    }
    header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&header); }
  // Whether `rows` (top-down, 4 bytes a pixel) hold the picture, from byte `at` on.
  bool HeldAt(const std::vector<BYTE>& rows, std::size_t at) const {
    if (at + static_cast<std::size_t>(width) * 4 * height > rows.size()) return false;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const BYTE* p = rows.data() + at + (static_cast<std::size_t>(y) * width + x) * 4;
        if (p[0] != x || p[1] != y || p[2] != (0x80 | (x + y))) return false;
      }
    }
    return true;
  }
  // Where in `rows` the picture starts, or -1.
  long Find(const std::vector<BYTE>& rows) const {
    for (std::size_t at = 0; at + 4 <= rows.size(); ++at) {
      if (HeldAt(rows, at)) return static_cast<long>(at);
    }
    return -1;
  }
  int width, height;
  std::vector<BYTE> dib;
  BITMAPINFOHEADER header{};
};

TEST_F(SharedPixelsTest, ScreenFormatBitmapsKeepTheirRowsInSharedMemoryOthersDoNot) {
  struct Case {
    int screenBits;
    bool shared;
  };
  for (const Case c : {Case{32, true}, Case{24, false}, Case{16, false}}) {
    SCOPED_TRACE(c.screenBits);
    m_made.clear();
    m_asked = 0;
    platform::gdi::SetScreenBitsPerPixelForTesting(c.screenBits);
    const Picture picture(7, 5);
    HBITMAP bitmap =
        CreateDIBitmap(nullptr, &picture.header, CBM_INIT, picture.dib.data(), picture.Info(), DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(m_asked, c.shared ? 1 : 0);
    if (c.shared) {
      ASSERT_EQ(m_made.size(), 1u);
      // The picture itself is in the shared memory, as whole top-down rows, nowhere else.
      EXPECT_GE(picture.Find(m_made[0]->bytes), 0);
    }
    // Either way the bitmap gives the picture back (5-6-5 pixels drop the low bits).
    std::vector<BYTE> back(picture.dib.size());
    BITMAPINFOHEADER header = picture.header;
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 5, back.data(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS), 5);
    if (c.screenBits != 16) {
      EXPECT_EQ(back, picture.dib);
    }
    DeleteObject(bitmap);
  }
}

TEST_F(SharedPixelsTest, BitmapWorksInFrameMemoryWhenNoSharedMemoryCanBeMade) {
  m_refuse = true;
  const Picture picture(9, 4);
  HBITMAP bitmap =
      CreateDIBitmap(nullptr, &picture.header, CBM_INIT, picture.dib.data(), picture.Info(), DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(m_asked, 1);
  std::vector<BYTE> back(picture.dib.size());
  BITMAPINFOHEADER header = picture.header;
  EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 4, back.data(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS), 4);
  EXPECT_EQ(back, picture.dib);
  DeleteObject(bitmap);
}

TEST_F(SharedPixelsTest, WritesWaitForTheDisplayAndReadsDoNot) {
  const Picture picture(6, 3);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 6, 3);
  ASSERT_EQ(m_made.size(), 1u);
  FakePixels& pixels = *m_made[0];
  const std::vector<BYTE> blank = pixels.bytes;

  // SetDIBits waits before it writes: the bytes were still blank at the wait.
  ASSERT_EQ(SetDIBits(screen, bitmap, 0, 3, picture.dib.data(), picture.Info(), DIB_RGB_COLORS), 3);
  EXPECT_EQ(pixels.waits, 1);
  EXPECT_EQ(pixels.atLastWait, blank);
  EXPECT_GE(picture.Find(pixels.bytes), 0);

  // Reading waits for nothing.
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const std::vector<BYTE> painted = pixels.bytes;
  std::vector<BYTE> back(picture.dib.size());
  BITMAPINFOHEADER header = picture.header;
  GetDIBits(screen, bitmap, 0, 3, back.data(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  EXPECT_NE(GetPixel(dc, 1, 1), CLR_INVALID);
  EXPECT_EQ(pixels.waits, 1);

  // Drawing through a memory DC waits before it draws.
  RECT all{0, 0, 6, 3};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(dc, &all, brush);
  EXPECT_EQ(pixels.waits, 2);
  EXPECT_EQ(pixels.atLastWait, painted);
  EXPECT_NE(pixels.bytes, painted);
  SetPixel(dc, 0, 0, RGB(9, 9, 9));
  EXPECT_EQ(pixels.waits, 3);

  DeleteObject(brush);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
}

TEST_F(SharedPixelsTest, BlitToAWindowIsOfferedClippedToTheSourceAndCopiedOnlyWhenDeclined) {
  const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x7000});
  std::vector<std::uint32_t> store(10 * 8, 0x00445566u);
  platform::gdi::SetWindowSurfaceProvider([&](HWND hwnd, platform::gdi::SurfaceUse) {
    return hwnd == window ? Surface{reinterpret_cast<BYTE*>(store.data()), 10, 8, 10 * 4, 32} : Surface{};
  });
  std::vector<SharedBlit> offered;
  bool accept = true;
  platform::gdi::SetSharedBlitPresenter([&](const SharedBlit& blit) {
    offered.push_back(blit);
    return accept;
  });

  const Picture picture(4, 3);
  HBITMAP bitmap =
      CreateDIBitmap(nullptr, &picture.header, CBM_INIT, picture.dib.data(), picture.Info(), DIB_RGB_COLORS);
  ASSERT_EQ(m_made.size(), 1u);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HDC windowDC = GetDC(window);

  // Accepted: shown by the presenter, the window's surface is left alone.
  ASSERT_TRUE(BitBlt(windowDC, 1, 2, 10, 10, memory, -1, 0, SRCCOPY));
  ASSERT_EQ(offered.size(), 1u);
  const SharedBlit& blit = offered[0];
  EXPECT_EQ(blit.hwnd, window);
  EXPECT_EQ(blit.pixels.get(), m_made[0].get());
  // Source clipping: the column left of the bitmap moves the destination one to the right.
  EXPECT_EQ(blit.sourceX, 0);
  EXPECT_EQ(blit.sourceY, 0);
  EXPECT_EQ(blit.x, 2);
  EXPECT_EQ(blit.y, 2);
  EXPECT_EQ(blit.width, 4);
  EXPECT_EQ(blit.height, 3);
  // The source surface is the bitmap's rows inside the shared memory.
  EXPECT_EQ(blit.source.width, 4);
  EXPECT_EQ(blit.source.height, 3);
  EXPECT_EQ(blit.source.bitsPerPixel, 32);
  EXPECT_EQ(blit.source.bits - m_made[0]->Data(), picture.Find(m_made[0]->bytes));
  EXPECT_TRUE(std::all_of(store.begin(), store.end(), [](std::uint32_t p) { return p == 0x00445566u; }));

  // Declined: copied into the window's surface as any other bitmap.
  accept = false;
  ASSERT_TRUE(BitBlt(windowDC, 0, 0, 4, 3, memory, 0, 0, SRCCOPY));
  EXPECT_EQ(offered.size(), 2u);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t expected =
          0xFF000000u | (0x80u | (x + y)) << 16 | static_cast<std::uint32_t>(y) << 8 | static_cast<std::uint32_t>(x);
      EXPECT_EQ(store[static_cast<std::size_t>(y) * 10 + x], expected) << x << "," << y;
    }
  }

  // Only blocks from shared pixels to a window are offered: not memory to memory, not fills.
  HDC other = CreateCompatibleDC(nullptr);
  HBITMAP otherBitmap = CreateCompatibleBitmap(other, 4, 3);
  HGDIOBJ otherOld = SelectObject(other, otherBitmap);
  BitBlt(other, 0, 0, 4, 3, memory, 0, 0, SRCCOPY);
  BitBlt(windowDC, 0, 0, 4, 3, nullptr, 0, 0, BLACKNESS);
  EXPECT_EQ(offered.size(), 2u);

  SelectObject(other, otherOld);
  DeleteObject(otherBitmap);
  DeleteDC(other);
  ReleaseDC(window, windowDC);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

}  // namespace
