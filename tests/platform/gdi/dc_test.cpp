// Device contexts: selection, block transfers, window surfaces, palettes, fills, the wrappers.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/surface.h"

#include <gtest/gtest.h>

#include <string>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using platform::gdi::ObjectCountsForTesting;
using platform::gdi::Surface;

// A fake window service: each window has a 32-bit backing store of its own.
class WindowSurfaces : public testing::Test {
 protected:
  // The provider looks the handle up at each call, so a store added or refilled later is seen. The
  // surface points straight into the vector, so WindowPixel reads the very memory that drawing
  // writes. A handle without a store gets an empty Surface.
  void SetUp() override {
    platform::gdi::SetWindowSurfaceProvider([this](HWND hwnd, platform::gdi::SurfaceUse) {
      auto it = m_stores.find(hwnd);
      if (it == m_stores.end()) return Surface{};
      // Width 8, height 6, then the row length in bytes (8 * 4 = 32) and the bits per pixel. These
      // must agree with the 8 * 6 pixels assigned below.
      return Surface{reinterpret_cast<BYTE*>(it->second.data()), 8, 6, 8 * 4, 32};
    });
    platform::gdi::SetWindowDrawnNotifier([this](HWND hwnd) { m_drawn.push_back(hwnd); });
    // The fourth byte is 0 here, while a drawn window pixel gets 0xFF there, so the tests can tell
    // untouched pixels from drawn ones whatever their colour.
    m_stores[m_window].assign(8 * 6, 0x00112233);
  }
  // Both callbacks capture this fixture and are held outside it, so they must be taken out before
  // it is destroyed. The screen depth goes back to 32 because one test sets it to 24 and others
  // count on 32.
  void TearDown() override {
    platform::gdi::SetWindowSurfaceProvider(nullptr);
    platform::gdi::SetWindowDrawnNotifier(nullptr);
    platform::gdi::SetScreenBitsPerPixelForTesting(32);
  }
  // Rows lie one after another, 8 pixels each: (4, 2) is index 2 * 8 + 4 = 20. Nothing checks the
  // range, so x must stay in 0..7 and y in 0..5.
  std::uint32_t WindowPixel(int x, int y) { return m_stores[m_window][static_cast<std::size_t>(y) * 8 + x]; }

  HWND m_window = reinterpret_cast<HWND>(std::uintptr_t{0x5000});
  HWND m_hidden = reinterpret_cast<HWND>(std::uintptr_t{0x6000});  // the provider answers no surface
  std::map<HWND, std::vector<std::uint32_t>> m_stores;
  // One entry for each report, in order, so its size counts the drawing calls that reached a
  // window.
  std::vector<HWND> m_drawn;
};

// A memory DC with a 32-bit bitmap of known pixels: value(x, y) = 0xA0000000 | y << 8 | x.
struct MemoryPicture {
  MemoryPicture(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, w, h);
    previous = SelectObject(dc, bitmap);
    std::vector<std::uint32_t> all(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      // The value names its own position, (2, 1) being 0xA0000102, so a misplaced pixel shows
      // where it came from. Values stay distinct while the width is at most 256. The 0xA0 on top
      // shows whether a copy keeps or replaces the fourth byte.
      for (int x = 0; x < w; ++x)
        all[static_cast<std::size_t>(y) * w + x] = 0xA0000000u | static_cast<std::uint32_t>(y << 8 | x);
    }
    // The negative height means top-down rows, so the first row of the vector is the top row of
    // the bitmap. A positive height would turn the picture upside down.
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBits(nullptr, bitmap, 0, static_cast<UINT>(h), all.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
  }
  // The bitmap is deselected first, since DeleteObject on a selected bitmap returns FALSE and only
  // takes effect later.
  ~MemoryPicture() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // Reads with the same top-down header as the constructor, so index y * width + x means the same
  // pixel in both. The result is a copy: a snapshot taken before a blit stays as it was.
  std::vector<std::uint32_t> Pixels() const {
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> all(static_cast<std::size_t>(width) * height);
    GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(height), all.data(), reinterpret_cast<BITMAPINFO*>(&h),
              DIB_RGB_COLORS);
    return all;
  }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
};

TEST(DeviceContext, MemoryDcStartsWithAStockBitmapAndSelectionSwapsThem) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 3, 2);
  HGDIOBJ stock = SelectObject(dc, bitmap);
  ASSERT_NE(stock, nullptr) << "the displaced object is handed back";
  BITMAP description{};
  GetObject(stock, sizeof description, &description);
  EXPECT_EQ(description.bmWidth, 1);
  EXPECT_EQ(description.bmBitsPixel, 1);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);

  HDC other = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "a bitmap is in one DC at a time";
  EXPECT_EQ(SelectObject(dc, stock), bitmap);
  EXPECT_NE(SelectObject(other, bitmap), nullptr) << "free again once deselected";
  // The bitmap is still selected into this DC here, and that must not keep the DC from being
  // deleted.
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(bitmap)) << "deleting the DC deselected it";
  EXPECT_FALSE(DeleteDC(other));
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectObject(screen, CreateCompatibleBitmap(screen, 1, 1)), nullptr) << "bitmaps go into memory DCs only";
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "a made DC is deleted, not released";
  // A screen DC can be released once; the same handle is refused the second time. The failed
  // release above left dc alive, so it still has to be deleted at the end.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

// The rectangle is in destination coordinates; (sourceX, sourceY) is the source pixel that lands
// on (x, y), and it may lie outside the source.
struct BlitCase {
  const char* name;
  int x, y, width, height, sourceX, sourceY;
};

class BlitClipping : public testing::TestWithParam<BlitCase> {};

// Works out the overlap pixel by pixel, apart from the clipping under test. For NegativeSource,
// destination x = 5 gives sx = 5 - 2 - 3 = 0 and y = 2 gives sy = 2 - 0 - 2 = 0, so only columns 5
// and 6 of rows 2 and 3 change. The other pixels must keep their old value.
TEST_P(BlitClipping, CopiesExactlyTheOverlap) {
  const BlitCase& c = GetParam();
  MemoryPicture source(6, 5);
  MemoryPicture dest(7, 4);
  const std::vector<std::uint32_t> before = dest.Pixels();
  const std::vector<std::uint32_t> from = source.Pixels();
  // Success is expected even when nothing overlaps or the width is 0.
  EXPECT_TRUE(BitBlt(dest.dc, c.x, c.y, c.width, c.height, source.dc, c.sourceX, c.sourceY, SRCCOPY));
  const std::vector<std::uint32_t> after = dest.Pixels();
  for (int y = 0; y < dest.height; ++y) {
    for (int x = 0; x < dest.width; ++x) {
      const int sx = x - c.x + c.sourceX, sy = y - c.y + c.sourceY;
      const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height && sx >= 0 && sy >= 0 &&
                          sx < source.width && sy < source.height;
      const std::uint32_t want = inside ? from[static_cast<std::size_t>(sy) * source.width + sx]
                                        : before[static_cast<std::size_t>(y) * dest.width + x];
      EXPECT_EQ(after[static_cast<std::size_t>(y) * dest.width + x], want) << x << ", " << y;
    }
  }
}

// The destination is 7 by 4 and the source 6 by 5. PastBothEdges asks for 10 by 10, but only 3 by
// 2 pixels exist on both sides: destination (4, 2) to (6, 3) from source (3, 3) to (5, 4). The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rectangles, BlitClipping,
                         testing::Values(BlitCase{"Inside", 1, 1, 3, 2, 2, 1},
                                         BlitCase{"NegativeDestination", -2, -1, 5, 4, 0, 0},
                                         BlitCase{"NegativeSource", 2, 0, 5, 4, -3, -2},
                                         BlitCase{"PastBothEdges", 4, 2, 10, 10, 3, 3},
                                         BlitCase{"Empty", 0, 0, 0, 3, 0, 0}, BlitCase{"Nowhere", 9, 9, 3, 3, 0, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DeviceContext, BlitBetweenBitmapsKeepsTheFourthByte) {
  MemoryPicture source(4, 3);
  MemoryPicture dest(4, 3);
  ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 4, 3, source.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dest.Pixels(), source.Pixels());
  // With 4 pixels a row, index 5 is (1, 1), so the whole value is 0xA0000101.
  EXPECT_EQ(dest.Pixels()[5] >> 24, 0xA0u);
}

// Moves the row one pixel to the right within itself. A plain copy from left to right would read
// pixels it had just written and spread before[0] over the whole row.
TEST(DeviceContext, BlitWithinOneBitmapOverlapping) {
  MemoryPicture picture(6, 1);
  const std::vector<std::uint32_t> before = picture.Pixels();
  ASSERT_TRUE(BitBlt(picture.dc, 1, 0, 5, 1, picture.dc, 0, 0, SRCCOPY));
  const std::vector<std::uint32_t> after = picture.Pixels();
  EXPECT_EQ(after[0], before[0]);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(after[x], before[x - 1]) << x;
}

TEST_F(WindowSurfaces, BlitOntoAWindowIsOpaqueAndReported) {
  MemoryPicture source(3, 2);
  HDC dc = GetDC(m_window);
  EXPECT_EQ(WindowFromDC(dc), m_window);
  // Source (0, 0) lands on (2, 1) and source (2, 1), the last pixel, on (4, 2). The whole block
  // must cause a single report.
  ASSERT_TRUE(BitBlt(dc, 2, 1, 3, 2, source.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(WindowPixel(2, 1), 0xFF000000u | 0x0000u) << "fourth byte 0xFF, colour kept";
  EXPECT_EQ(WindowPixel(4, 2), 0xFF000000u | 0x0102u);
  EXPECT_EQ(WindowPixel(1, 1), 0x00112233u) << "outside the block";
  EXPECT_EQ(m_drawn, std::vector<HWND>{m_window});
  EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0x00, 0x01, 0x02)) << "B, G, R bytes in memory";
  // The window is 8 pixels wide, so x = 8 is the first column past its edge.
  EXPECT_EQ(GetPixel(dc, 8, 0), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(m_window, dc), 1);
}

TEST(DeviceContext, WideBlitsOntoAWindowAreOpaqueEverywhere) {
  // Widths around the copy's blocks of 16 pixels, at offsets that leave any alignment.
  constexpr int kStoreWidth = 80;
  // Declared before the provider, which captures it by reference and asks for its data at each
  // call.
  std::vector<std::uint32_t> store;
  const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x5100});
  platform::gdi::SetWindowSurfaceProvider([&](HWND hwnd, platform::gdi::SurfaceUse) {
    return hwnd == window ? Surface{reinterpret_cast<BYTE*>(store.data()), kStoreWidth, 3, kStoreWidth * 4, 32}
                          : Surface{};
  });
  MemoryPicture source(70, 3);
  const std::vector<std::uint32_t> from = source.Pixels();
  // One below, at and one above a block, two blocks plus one, four whole blocks, and 70 = 4 * 16 +
  // 6. At x = 3 the widest still leaves 7 untouched pixels on the right, which would show an
  // overrun.
  for (int width : {1, 15, 16, 17, 33, 64, 70}) {
    for (int x : {0, 3}) {
      store.assign(static_cast<std::size_t>(kStoreWidth) * 3, 0x00112233u);
      HDC dc = GetDC(window);
      ASSERT_TRUE(BitBlt(dc, x, 0, width, 3, source.dc, 0, 0, SRCCOPY));
      ReleaseDC(window, dc);
      for (int y = 0; y < 3; ++y) {
        for (int i = 0; i < kStoreWidth; ++i) {
          const bool inside = i >= x && i < x + width;
          const std::uint32_t want =
              inside
                  ? (from[static_cast<std::size_t>(y) * 70 + static_cast<std::size_t>(i - x)] & 0xFFFFFFu) | 0xFF000000u
                  : 0x00112233u;
          ASSERT_EQ(store[static_cast<std::size_t>(y) * kStoreWidth + static_cast<std::size_t>(i)], want)
              << "width " << width << " at " << x << ": pixel " << i << ", " << y;
        }
      }
    }
  }
  // The provider refers to local variables, so it must be gone before they are.
  platform::gdi::SetWindowSurfaceProvider(nullptr);
}

TEST_F(WindowSurfaces, ABitmapOfAnotherDepthIsConvertedOntoTheWindow) {
  // Must come before the bitmap is made: a compatible bitmap takes its depth from the screen, and
  // the window's store stays at 32 bits.
  platform::gdi::SetScreenBitsPerPixelForTesting(24);
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, 2, 2);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  SetPixel(memory, 1, 1, RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(memory, 1, 1), RGB(10, 20, 30));
  HDC dc = GetDC(m_window);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 2, 2, memory, 0, 0, SRCCOPY));
  // 10, 20, 30 are 0x0A, 0x14, 0x1E, with red in the third byte and blue in the lowest.
  EXPECT_EQ(WindowPixel(1, 1), 0xFF0A141Eu);
  EXPECT_EQ(WindowPixel(0, 0), 0xFF000000u) << "a new bitmap is black";
  ReleaseDC(m_window, dc);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// Having no pixels is not an error: the calls report success, change nothing and notify nobody.
// Only reading a pixel shows it, through CLR_INVALID.
TEST_F(WindowSurfaces, DrawingWithoutPixelsIsDropped) {
  MemoryPicture source(3, 2);
  HDC screen = GetDC(nullptr);
  HDC hidden = GetDC(m_hidden);
  EXPECT_TRUE(BitBlt(screen, 0, 0, 3, 2, source.dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(hidden, 0, 0, 3, 2, source.dc, 0, 0, SRCCOPY));
  const RECT all{0, 0, 8, 6};
  EXPECT_TRUE(FillSolidRect(hidden, &all, RGB(1, 2, 3)));
  EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
  EXPECT_TRUE(m_drawn.empty());
  // From the screen there is nothing to read either.
  const std::vector<std::uint32_t> before = source.Pixels();
  EXPECT_TRUE(BitBlt(source.dc, 0, 0, 3, 2, screen, 0, 0, SRCCOPY));
  EXPECT_EQ(source.Pixels(), before);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(hidden, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
  ReleaseDC(nullptr, screen);
  ReleaseDC(m_hidden, hidden);
}

TEST_F(WindowSurfaces, FillsAndSystemColourBrushes) {
  HDC dc = GetDC(m_window);
  // Reaches past the 8 by 6 window, so only columns 6 and 7 of rows 4 and 5 are filled.
  const RECT r{6, 4, 20, 20};
  HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(FillRect(dc, &r, brush), 1);
  EXPECT_EQ(WindowPixel(7, 5), 0xFF102030u);
  EXPECT_EQ(WindowPixel(5, 5), 0x00112233u);
  const RECT top{0, 0, 8, 1};
  // By Win32 convention a system colour index plus one may stand in for a brush handle, so
  // FillRect must recognise such small values before treating them as handles.
  EXPECT_EQ(FillRect(dc, &top, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1))), 1);
  EXPECT_EQ(WindowPixel(3, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(FillRect(dc, &top, GetSysColorBrush(COLOR_BTNSHADOW)), 1);
  EXPECT_EQ(GetPixel(dc, 3, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(FillRect(dc, &top, brush), 0) << "a deleted brush";
  // The three fills that worked are reported; the refused one and the GetPixel are not.
  EXPECT_EQ(m_drawn.size(), 3u);
  ReleaseDC(m_window, dc);
}

TEST(DeviceContext, PalettesAreATrueColourNoOp) {
  HDC dc = GetDC(nullptr);
  HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(SelectPalette(dc, stock, FALSE), stock) << "a DC starts with the default palette";
  EXPECT_EQ(RealizePalette(dc), 0u);
  EXPECT_EQ(SelectPalette(dc, GetStockObject(SYSTEM_FONT), FALSE), nullptr) << "not a palette";
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(SelectPalette(dc, stock, FALSE), nullptr) << "a released DC";
  EXPECT_EQ(RealizePalette(dc), GDI_ERROR);
}

TEST(Wrappers, OwnWhatIsAttachedAndLendDisplacedObjects) {
  // Taken first, because other objects may be alive already; the checks below compare differences
  // only.
  const platform::gdi::ObjectCounts before = ObjectCountsForTesting();
  {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_FALSE(dc.CreateCompatibleDC(nullptr)) << "already holds a DC";
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 5, 4));
    BITMAP description{};
    EXPECT_EQ(bitmap.GetBitmap(&description), static_cast<int>(sizeof description));
    EXPECT_EQ(description.bmWidth, 5);
    CBitmap* stock = dc.SelectObject(&bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_NE(stock->GetSafeHandle(), bitmap.GetSafeHandle());
    CFont font;
    ASSERT_TRUE(font.CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, FF_SWISS | VARIABLE_PITCH, "MS Sans Serif"));
    CFont* systemFont = dc.SelectObject(&font);
    ASSERT_NE(systemFont, nullptr);
    EXPECT_EQ(systemFont->GetSafeHandle(), GetStockObject(SYSTEM_FONT));
    dc.FillSolidRect(RECT{0, 0, 5, 4}, RGB(9, 8, 7));
    EXPECT_EQ(dc.GetPixel(4, 3), RGB(9, 8, 7));
    // The same displaced handle comes back as the same wrapper.
    EXPECT_EQ(dc.SelectObject(stock)->GetSafeHandle(), bitmap.GetSafeHandle());
    EXPECT_EQ(dc.SelectObject(&bitmap), stock);
    // The font is deselected but the bitmap stays in the DC. Locals are destroyed in reverse
    // order, so the bitmap's wrapper goes before dc does, and the bitmap itself goes only with its
    // DC.
    dc.SelectObject(systemFont);
    EXPECT_EQ(ObjectCountsForTesting().dcs, before.dcs + 1);
    // The bitmap and the font; the stock objects selected on the way add nothing.
    EXPECT_EQ(ObjectCountsForTesting().objects, before.objects + 2);

    CDC attached;
    ASSERT_TRUE(attached.Attach(CreateCompatibleDC(nullptr)));
    // A wrapper that already holds a DC refuses another, so dc stays the only owner of its handle.
    EXPECT_FALSE(attached.Attach(dc.GetSafeHdc()));
    HDC kept = attached.Detach();
    EXPECT_TRUE(DeleteDC(kept)) << "a detached DC is not deleted by its wrapper";
  }
  EXPECT_EQ(ObjectCountsForTesting().dcs, before.dcs) << "the CDC deleted its DC";
  EXPECT_EQ(ObjectCountsForTesting().objects, before.objects) << "the wrappers deleted their objects";
}

// DeleteObject on a selected bitmap returns FALSE but is remembered: the handle works until the
// bitmap is deselected or its DC is deleted, and then it is gone without a second call.
TEST(DeviceContext, ASelectedBitmapAskedToGoGoesWithItsDc) {
  const platform::gdi::ObjectCounts before = ObjectCountsForTesting();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
  HGDIOBJ stock = SelectObject(dc, bitmap);
  EXPECT_FALSE(DeleteObject(bitmap));
  BITMAP description{};
  EXPECT_NE(GetObject(bitmap, sizeof description, &description), 0) << "still in use";
  EXPECT_EQ(SelectObject(dc, stock), bitmap);
  EXPECT_EQ(GetObject(bitmap, sizeof description, &description), 0) << "gone once deselected";
  HBITMAP second = CreateCompatibleBitmap(dc, 2, 2);
  SelectObject(dc, second);
  EXPECT_FALSE(DeleteObject(second));
  DeleteDC(dc);
  EXPECT_EQ(GetObject(second, sizeof description, &description), 0) << "gone with its DC";
  EXPECT_EQ(ObjectCountsForTesting().objects, before.objects);
  EXPECT_EQ(ObjectCountsForTesting().dcs, before.dcs);
}

TEST(Wrappers, DetachedObjectsOutliveTheirWrapper) {
  HGDIOBJ handle = nullptr;
  {
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(nullptr, 2, 2));
    // A handle of another kind is refused, and the wrapper keeps the bitmap it had, which Detach
    // then hands over.
    EXPECT_FALSE(bitmap.Attach(GetStockObject(DEFAULT_PALETTE)));
    handle = bitmap.Detach();
  }
  BITMAP description{};
  EXPECT_NE(GetObject(handle, sizeof description, &description), 0);
  CBitmap again;
  EXPECT_TRUE(again.Attach(handle));
  EXPECT_TRUE(again.DeleteObject());
  // The first call emptied the wrapper, so there is nothing left to delete.
  EXPECT_FALSE(again.DeleteObject());
  EXPECT_EQ(GetObject(handle, sizeof description, &description), 0);
}

}  // namespace
