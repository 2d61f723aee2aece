// Fonts and text drawn into bitmaps and window surfaces.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/surface.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// In 16 bits neither colour can be stored exactly: red 196 keeps 5 bits, 196 / 8 = 24, and comes
// back as another value. Tests therefore compare with pixels read from the bitmap where the depth
// varies.
constexpr COLORREF kRed = RGB(196, 0, 0);
constexpr COLORREF kPaper = RGB(250, 250, 250);

// A memory DC over a fresh bitmap of the given screen depth, filled with kPaper.
class TextCanvas : public testing::Test {
 protected:
  // The depth must be set before the bitmap is created, as that is when the bitmap takes it. A
  // failed ASSERT in here leaves Make alone, not the test that called it.
  void Make(int depth, int width = 200, int height = 60) {
    platform::gdi::SetScreenBitsPerPixelForTesting(depth);
    m_width = width;
    m_height = height;
    ASSERT_TRUE(m_dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(m_bitmap.CreateCompatibleBitmap(&m_dc, width, height));
    m_old = m_dc.SelectObject(&m_bitmap);
    m_dc.FillSolidRect(RECT{0, 0, width, height}, kPaper);
  }
  void TearDown() override {
    // The old bitmap goes back first, because m_bitmap is destroyed before m_dc and should not be
    // selected at that moment. m_old stays null if Make stopped early.
    if (m_old) m_dc.SelectObject(m_old);
    platform::gdi::SetScreenBitsPerPixelForTesting(32);
  }
  // The smallest rectangle holding every pixel that is not paper; empty when none.
  RECT Changed() {
    // The box starts inside out, so with no changed pixel left stays above right, which is why
    // callers test left < right. Right and bottom are exclusive: a single pixel at (10, 5) gives
    // {10, 5, 11, 6}.
    RECT box{m_width, m_height, 0, 0};
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        if (m_dc.GetPixel(x, y) == m_paper) continue;
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
    return box;
  }
  // Call this after Make and before drawing. Changed compares with the stored value, which is
  // kPaper as the bitmap's depth renders it.
  void SetUpPaper() { m_paper = m_dc.GetPixel(0, 0); }

  CDC m_dc;
  CBitmap m_bitmap;
  CBitmap* m_old = nullptr;
  int m_width = 0, m_height = 0;
  COLORREF m_paper = 0;
};

class TextOutDepth : public TextCanvas, public testing::WithParamInterface<int> {};

TEST_P(TextOutDepth, RedTextChangesPixelsInsideItsBoxOnly) {
  Make(GetParam());
  SetUpPaper();
  m_dc.SetTextColor(kRed);
  m_dc.SetBkMode(TRANSPARENT);
  const char* text = "REC 12:34:56 05/06/07";
  const SIZE extent = m_dc.GetTextExtent(text);
  ASSERT_GT(extent.cx, 0);
  EXPECT_EQ(extent.cy, 16) << "the default font's line height";
  // The top is 60 - 16 - 8 = 36, so a 16-pixel line covers rows 36 to 51 and leaves 8 rows free
  // below. Ink outside the cell would therefore still be within the bitmap and be found.
  ASSERT_TRUE(m_dc.TextOut(16, 60 - 16 - 8, text));
  const RECT box = Changed();
  ASSERT_LT(box.left, box.right) << "something was drawn";
  EXPECT_GE(box.left, 16);
  EXPECT_GE(box.top, 36);
  EXPECT_LE(box.right, 16 + extent.cx);
  EXPECT_LE(box.bottom, 36 + extent.cy);
  EXPECT_GT(box.right - box.left, extent.cx / 2) << "the whole string, not a glyph";
  // Not smoothed: every changed pixel is the text colour as the bitmap stores it.
  COLORREF inked = CLR_INVALID;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const COLORREF c = m_dc.GetPixel(x, y);
      if (c == m_paper) continue;
      // The first inked pixel sets the reference for the others, which works at every depth.
      // Smoothed edges would bring in mixed colours and fail the comparison.
      if (inked == CLR_INVALID) inked = c;
      EXPECT_EQ(c, inked) << x << ", " << y;
    }
  }
  if (GetParam() != 16) {
    EXPECT_EQ(inked, kRed);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TextOutDepth, testing::Values(32, 24, 16));

TEST_F(TextCanvas, TextLeavesTheFourthByteOfBitmapPixels) {
  Make(32, 40, 20);
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 40, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // The colour bits start at 0 and the fourth byte at 0x5A, so one buffer shows both that drawing
  // took place and that the top byte was spared. The background mode is left at its opaque
  // default, so the cell fill is covered as well as the glyphs.
  std::vector<std::uint32_t> pixels(40 * 20, 0x5A000000u);
  SetDIBits(nullptr, m_bitmap, 0, 20, pixels.data(), reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS);
  m_dc.SetTextColor(RGB(255, 255, 255));
  ASSERT_TRUE(m_dc.TextOut(0, 0, "WW"));
  GetDIBits(nullptr, m_bitmap, 0, 20, pixels.data(), reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS);
  EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; }));
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) == 0x5A; }));
}

TEST_F(TextCanvas, OpaqueTextFillsItsCellWithTheBackground) {
  Make(32);
  SetUpPaper();
  m_dc.SetTextColor(RGB(0, 0, 0));
  EXPECT_EQ(m_dc.GetBkMode(), OPAQUE) << "the default";
  m_dc.SetBkColor(RGB(0, 0, 255));
  const SIZE extent = m_dc.GetTextExtent("Hi");
  ASSERT_TRUE(m_dc.TextOut(10, 5, "Hi"));
  const RECT box = Changed();
  // The blue fill differs from the paper, so the changed area has to equal the measured cell
  // exactly, unlike transparent text, whose ink may be smaller.
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.right, 10 + extent.cx);
  EXPECT_EQ(box.bottom, 5 + extent.cy);
  // The bottom row of the cell is below the baseline and "Hi" has no descenders, so no ink hides
  // the background here.
  EXPECT_EQ(m_dc.GetPixel(10, 5 + extent.cy - 1), RGB(0, 0, 255));
}

TEST_F(TextCanvas, CentredSingleLineIsCentredInTheRectangle) {
  Make(32, 300, 100);
  SetUpPaper();
  m_dc.SetBkMode(TRANSPARENT);
  m_dc.SetTextColor(GetSysColor(COLOR_BTNSHADOW));
  RECT r{0, 0, 300, 100};
  EXPECT_GT(m_dc.DrawText("Capture device not ready", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  const RECT box = Changed();
  ASSERT_LT(box.left, box.right);
  // The layout centres the cell, but the box measures ink. Space beside the outer letters and
  // above and below them shifts the middle slightly, hence the margins of 3 and 4 pixels.
  EXPECT_NEAR((box.left + box.right) / 2.0, 150, 3);
  EXPECT_NEAR((box.top + box.bottom) / 2.0, 50, 4);
  EXPECT_EQ(m_dc.GetPixel((box.left + box.right) / 2, (box.top + box.bottom) / 2) == m_paper ||
                m_dc.GetPixel((box.left + box.right) / 2, (box.top + box.bottom) / 2) == GetSysColor(COLOR_BTNSHADOW),
            true);
  // DT_CALCRECT draws nothing and moves right and bottom to fit the text, keeping the corner at
  // (5, 5). Subtracting 5 gives the width and height.
  RECT measured{5, 5, 5, 5};
  m_dc.DrawText("Capture device not ready", &measured, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GE(measured.right - 5, box.right - box.left);
  EXPECT_EQ(measured.bottom - 5, 16);
}

struct FontCase {
  const char* name;
  int height;
  const char* face;
  int lineHeight;  // expected cell height; 0: only compare with the DejaVu Sans twin
};

class FontHeights : public TextCanvas, public testing::WithParamInterface<FontCase> {};

TEST_P(FontHeights, MissingFacesFallBackAndHeightsAreCellsOrEms) {
  Make(32);
  const FontCase& c = GetParam();
  // Measures one sample text in the given face. The previous font is selected again before the
  // local CFont is destroyed on return.
  auto extent = [&](const char* face) {
    CFont font;
    EXPECT_TRUE(font.CreateFont(c.height, 0, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | VARIABLE_PITCH, face));
    CFont* previous = m_dc.SelectObject(&font);
    const SIZE size = m_dc.GetTextExtent("Capture device");
    m_dc.SelectObject(previous);
    return size;
  };
  // A face that is not installed should fall back to DejaVu Sans, so equal extents are the sign of
  // it. A positive height is that of the cell, so 24 gives lines of 24; a negative one is the em,
  // so -14 gives a taller line of 16.
  const SIZE wanted = extent(c.face);
  const SIZE twin = extent("DejaVu Sans");
  EXPECT_EQ(wanted.cx, twin.cx);
  EXPECT_EQ(wanted.cy, twin.cy);
  if (c.lineHeight) {
    EXPECT_EQ(wanted.cy, c.lineHeight);
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, FontHeights,
                         testing::Values(FontCase{"MsSansSerifCell24", 24, "MS Sans Serif", 24},
                                         FontCase{"SystemEm14", -14, "System", 16},
                                         FontCase{"NoFaceDefault", 0, "", 16},
                                         FontCase{"MsSansSerifEm24", -24, "MS Sans Serif", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Text, WindowDcTextReachesTheSurfaceAndIsReported) {
  std::vector<std::uint32_t> store(120 * 30, 0xFFFFFFFFu);
  HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x7000});
  std::vector<HWND> drawn;
  // Provider and notifier hold references to store and drawn, so both must be removed before this
  // function ends. The checks in between are EXPECTs, which do not return early, so the removal is
  // reached. The stride is 120 * 4 = 480 bytes.
  platform::gdi::SetWindowSurfaceProvider([&](HWND hwnd, platform::gdi::SurfaceUse) {
    return hwnd == window ? platform::gdi::Surface{reinterpret_cast<BYTE*>(store.data()), 120, 30, 480, 32}
                          : platform::gdi::Surface{};
  });
  platform::gdi::SetWindowDrawnNotifier([&](HWND hwnd) { drawn.push_back(hwnd); });
  HDC dc = GetDC(window);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT r{0, 0, 120, 30};
  EXPECT_GT(DrawText(dc, "Notice", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  // Black text over 0xFFFFFFFF leaves 0xFF000000: the colour changes and the fourth byte stays.
  EXPECT_TRUE(std::any_of(store.begin(), store.end(), [](std::uint32_t p) { return p == 0xFF000000u; }));
  // One DrawText call has to give exactly one report, naming the window drawn into.
  EXPECT_EQ(drawn, std::vector<HWND>{window});
  ReleaseDC(window, dc);
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(TextOut(screen, 0, 0, "dropped", 7)) << "the screen DC takes text and drops it";
  ReleaseDC(nullptr, screen);
  EXPECT_FALSE(TextOut(screen, 0, 0, "x", 1)) << "a released DC";
  platform::gdi::SetWindowSurfaceProvider(nullptr);
  platform::gdi::SetWindowDrawnNotifier(nullptr);
}

}  // namespace
