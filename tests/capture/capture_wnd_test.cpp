// CCaptureWnd over the capture-window service and the test pattern.
#include "capture/capture_wnd.h"

#include "platform/gdi/global_memory.h"
#include "tests/support/capture_fixture.h"
#include "tests/support/pixel_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using capture_test::CaptureFixture;
using capture_test::g_now;
using capture_test::PixelAt;
using capture_test::Rgb;

// A framework window standing for the view that owns the capture object.
class ParentWnd : public CWnd {};

class CaptureWndTest : public CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    ASSERT_TRUE(view.SubclassWindow(parent));
  }
  void TearDown() override {
    capture.reset();
    if (IsWindow(parent)) DestroyWindow(parent);
    EXPECT_EQ(g_pActiveCapture, nullptr);
    EXPECT_FALSE(g_bInFrameCallback);
    CaptureFixture::TearDown();
  }

  // Creates the capture object the way the view does.
  void CreateCapture() {
    capture = std::make_unique<CCaptureWnd>();
    ASSERT_TRUE(capture->Create(0, 9, &view));
  }

  SIZE_T BlockSize() const { return GlobalSize(GlobalHandle(capture->m_pBuffer)); }
  HGLOBAL Block() const { return GlobalHandle(capture->m_pBuffer); }
  BITMAPINFOHEADER Header() const {
    BITMAPINFOHEADER h;
    std::memcpy(&h, capture->m_pBuffer, sizeof h);
    return h;
  }
  SIZE WindowSize() const {
    RECT r;
    GetClientRect(capture->m_hWnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  const BYTE* Pixels() const { return capture->m_pBuffer + capture->m_formatSize; }

  ParentWnd view;
  std::unique_ptr<CCaptureWnd> capture;
};

TEST_F(CaptureWndTest, CreateTwiceMakesOneWindow) {
  CreateCapture();
  EXPECT_EQ(g_pActiveCapture, capture.get());
  EXPECT_TRUE(IsWindow(capture->m_hWnd));
  EXPECT_FALSE(IsWindowVisible(capture->m_hWnd));
  EXPECT_EQ(GetParent(capture->m_hWnd), parent);
  EXPECT_EQ(GetWindowTextString(capture->m_hWnd), "AviCap_Tavrel_lite");
  const std::size_t windows = platform::capture::CaptureWindowCountForTesting();

  CCaptureWnd second;
  EXPECT_FALSE(second.Create(0, 9, &view));
  EXPECT_EQ(second.m_hWnd, nullptr);
  EXPECT_FALSE(capture->Create(0, 9, &view)) << "this object already has a window";
  EXPECT_EQ(platform::capture::CaptureWindowCountForTesting(), windows);
  EXPECT_EQ(state->connects, 1);
  EXPECT_EQ(g_pActiveCapture, capture.get());
}

TEST_F(CaptureWndTest, FailedCreateLeavesNoWindowAndNoConnection) {
  struct Case {
    const char* what;
    bool noDriver, connectFails, formatUnreadable;
  };
  const Case cases[] = {{"no driver", true, false, false},
                        {"driver cannot be opened", false, true, false},
                        {"format cannot be read", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    noDriver = c.noDriver;
    state->connectFails = c.connectFails;
    state->formatUnreadable = c.formatUnreadable;
    const std::size_t windows = platform::capture::CaptureWindowCountForTesting();
    CCaptureWnd failing;
    EXPECT_FALSE(failing.Create(0, 9, &view));
    EXPECT_EQ(failing.m_hWnd, nullptr);
    EXPECT_EQ(failing.m_pBuffer, nullptr);
    EXPECT_EQ(failing.GetFrame(), nullptr);
    EXPECT_EQ(failing.ShowFormatDialog(), 0);
    EXPECT_EQ(g_pActiveCapture, nullptr);
    EXPECT_EQ(platform::capture::CaptureWindowCountForTesting(), windows);
    EXPECT_FALSE(state->alive) << "the driver is closed";
  }
  // A later attempt succeeds once the device is there.
  noDriver = false;
  state->connectFails = state->formatUnreadable = false;
  CreateCapture();
}

TEST_F(CaptureWndTest, BufferHoldsFormatThenPixelsAndGrowsOnly) {
  CreateCapture();
  EXPECT_EQ(capture->m_formatSize, 40u);
  EXPECT_GE(BlockSize(), 40u + 3u * 160u * 120u + 256u);
  EXPECT_LT(BlockSize(), 40u + 3u * 160u * 120u + 256u + 64u) << "one frame and the spare bytes, not more";
  EXPECT_EQ(capture->GetFrameSize().cx, 160);
  EXPECT_EQ(capture->GetFrameSize().cy, 120);
  EXPECT_EQ(WindowSize().cx, 160);
  EXPECT_EQ(WindowSize().cy, 120);

  // Each switch through the format dialog: whether the buffer is replaced follows the capacity
  // rule (previous image plus the new format block), and the window takes the frame's size.
  struct Step {
    const char* size;
    const char* depth;
    int w, h, bits;
    bool replaced;
  };
  const Step steps[] = {
      {"320 x 240", "24 bits", 320, 240, 24, true},
      {"160 x 120", "24 bits", 160, 120, 24, false},  // back: the larger buffer stays
      {"320 x 240", "16 bits", 320, 240, 16, true},   // more than the 160 x 120 image now counted
      {"320 x 240", "24 bits", 320, 240, 24, true},   // more than the 16-bit image
      {"320 x 240", "16 bits", 320, 240, 16, false},
      {"160 x 120", "32 bits", 160, 120, 32, false},
  };
  const SIZE_T blocks = platform::gdi::GlobalBlockCountForTesting();
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.size) + " " + s.depth);
    const HGLOBAL before = Block();
    const SIZE_T sizeBefore = BlockSize();
    AnswerFormatDialog(s.size, s.depth);
    EXPECT_EQ(capture->ShowFormatDialog(), TRUE);
    ASSERT_NE(capture->m_pBuffer, nullptr);
    EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), blocks) << "a replaced buffer must be freed";
    const SIZE_T needed = 40u + static_cast<SIZE_T>(s.w) * s.h * s.bits / 8;
    EXPECT_GE(BlockSize(), needed);
    EXPECT_EQ(Block() != before, s.replaced);
    if (s.replaced) {
      EXPECT_GE(BlockSize(), needed + 256u);
    } else {
      EXPECT_EQ(BlockSize(), sizeBefore);
    }
    EXPECT_EQ(Header().biWidth, s.w);
    EXPECT_EQ(Header().biHeight, s.h);
    EXPECT_EQ(Header().biBitCount, s.bits);
    EXPECT_EQ(WindowSize().cx, s.w);
    EXPECT_EQ(WindowSize().cy, s.h);
    // A frame in the new format lands right after the format block.
    g_now += 100;
    ASSERT_NE(capture->GetFrame(), nullptr);
    EXPECT_EQ(PixelAt(Pixels(), s.w, s.h, s.bits, s.w / 16, 3 * s.h / 4 - 2),
              capture_test::Stored(Rgb{255, 255, 255}, s.bits));
    EXPECT_EQ(PixelAt(Pixels(), s.w, s.h, s.bits, 15 * s.w / 16, 3 * s.h / 4 - 2), (Rgb{0, 0, 0}));
  }
}

TEST_F(CaptureWndTest, GrowingFormatBlockNeverOverrunsTheBuffer) {
  CreateCapture();
  const SIZE_T before = BlockSize();
  // The same image with a 1 KiB colour table: the previous image plus the new block "fits" by
  // the capacity rule, but the block itself would not; it is replaced.
  state->extraFormatBytes = 1024;
  capture->RefreshFormat();
  ASSERT_NE(capture->m_pBuffer, nullptr);
  EXPECT_EQ(capture->m_formatSize, 40u + 1024u);
  EXPECT_GE(BlockSize(), 40u + 1024u + 3u * 160u * 120u);
  EXPECT_GT(BlockSize(), before);
  g_now += 100;
  ASSERT_NE(capture->GetFrame(), nullptr);
  EXPECT_EQ(state->grabs, 1);
  EXPECT_EQ(PixelAt(Pixels(), 160, 120, 24, 10, 88), (Rgb{255, 255, 255}));
}

TEST_F(CaptureWndTest, GrabsAtMostEvery20Milliseconds) {
  struct Case {
    DWORD lastFrame;
    DWORD now;
    bool grabs;
  };
  const Case cases[] = {
      {1000, 1005, false},  // 5 ms
      {1000, 1020, false},  // exactly 20 ms: not more than 20
      {1000, 1021, true},
      {0xFFFFFFF0u, 0x00000010u, true},   // the counter wrapped: 32 ms
      {0xFFFFFFFEu, 0x00000003u, false},  // the counter wrapped: 5 ms
  };
  CreateCapture();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastFrame << " -> " << c.now);
    capture->m_lastFrameTime = c.lastFrame;
    g_now = c.now;
    const int grabs = state->grabs;
    EXPECT_EQ(capture->GetFrame(), reinterpret_cast<LPBITMAPINFOHEADER>(capture->m_pBuffer));
    EXPECT_EQ(state->grabs - grabs, c.grabs ? 1 : 0);
    if (c.grabs) {
      EXPECT_EQ(capture->m_lastFrameTime, c.now);
    }
  }
  // Two calls 5 ms apart after a long pause send one grab.
  g_now += 1000;
  const int grabs = state->grabs;
  capture->GetFrame();
  g_now += 5;
  capture->GetFrame();
  EXPECT_EQ(state->grabs - grabs, 1);
}

TEST_F(CaptureWndTest, FramesCarryThePatternsPixels) {
  settings.format = {320, 240, 32};
  CreateCapture();
  EXPECT_EQ(capture->GetFrameSize().cx, 320);
  for (int n = 0; n < 3; ++n) {
    g_now += 40;
    LPBITMAPINFOHEADER frame = capture->GetFrame();
    ASSERT_NE(frame, nullptr);
    const BYTE* px = reinterpret_cast<const BYTE*>(frame) + frame->biSize;
    // The square of frame n: side 40, left edge 8 n, top 70.
    EXPECT_EQ(PixelAt(px, 320, 240, 32, 8 * n, 70), (Rgb{255, 128, 0})) << "frame " << n;
    EXPECT_EQ(PixelAt(px, 320, 240, 32, 8 * n + 39, 109), (Rgb{255, 128, 0})) << "frame " << n;
    EXPECT_NE(PixelAt(px, 320, 240, 32, 8 * n + 40, 70), (Rgb{255, 128, 0})) << "frame " << n;
    // Bars and ramp.
    EXPECT_EQ(PixelAt(px, 320, 240, 32, 100, 170), (Rgb{0, 255, 255}));
    EXPECT_EQ(PixelAt(px, 320, 240, 32, 300, 170), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelAt(px, 320, 240, 32, 0, 239), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelAt(px, 320, 240, 32, 319, 239), (Rgb{255, 255, 255}));
    // The counter's last digit (3 x 5 font scaled by 2 at x 42, y 2): glyph cells (1, 2) and
    // (0, 1) are lit in "0" as off/on, in "1" as on/on, in "2" as on/off.
    const bool centre = PixelAt(px, 320, 240, 32, 42 + 2, 2 + 4) == (Rgb{255, 255, 255});
    const bool upperLeft = PixelAt(px, 320, 240, 32, 42, 2 + 2) == (Rgb{255, 255, 255});
    EXPECT_EQ(centre, n != 0) << "frame " << n;
    EXPECT_EQ(upperLeft, n != 2) << "frame " << n;
  }
}

TEST_F(CaptureWndTest, SourceDialogChangesThePictureAndCancelChangesNothing) {
  CreateCapture();
  capture_test::ScriptPatternSourceDialog([](cameras::pattern::PatternSourceModel& form) {
    form.SetPatternIndex(2);
    return true;
  });
  EXPECT_EQ(capture->ShowSourceDialog(), TRUE);
  g_now += 100;
  capture->GetFrame();
  EXPECT_EQ(PixelAt(Pixels(), 160, 120, 24, 80, 60), (Rgb{128, 128, 128}));

  const BYTE* buffer = capture->m_pBuffer;
  AnswerFormatDialog("1920 x 1080", "32 bits", false);
  EXPECT_EQ(capture->ShowFormatDialog(), FALSE);
  EXPECT_EQ(capture->m_pBuffer, buffer);
  EXPECT_EQ(capture->GetFrameSize().cx, 160);
  const int grabs = state->grabs;
  g_now += 100;
  EXPECT_NE(capture->GetFrame(), nullptr);
  EXPECT_EQ(state->grabs, grabs + 1);
  EXPECT_EQ(state->formatDialogs, 1);
  EXPECT_EQ(state->sourceDialogs, 1);
}

TEST_F(CaptureWndTest, FailuresKeepThePreviousFrame) {
  CreateCapture();
  g_now += 100;
  capture->GetFrame();
  const std::vector<BYTE> good(Pixels(), Pixels() + 160 * 120 * 3);
  const DWORD last = capture->m_lastFrameTime;

  struct Case {
    const char* what;
    bool grabFails;
    DWORD shortBy;
  };
  for (const Case& c : {Case{"grab fails", true, 0}, Case{"short frame", false, 7}}) {
    SCOPED_TRACE(c.what);
    state->grabFails = c.grabFails;
    state->shortBy = c.shortBy;
    g_now += 100;
    testing::internal::CaptureStderr();
    EXPECT_NE(capture->GetFrame(), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(capture->m_lastFrameTime, last);
    EXPECT_EQ(std::vector<BYTE>(Pixels(), Pixels() + good.size()), good);
    state->grabFails = false;
    state->shortBy = 0;
  }
  g_now += 100;
  capture->GetFrame();
  EXPECT_EQ(capture->m_lastFrameTime, g_now);
  EXPECT_NE(std::vector<BYTE>(Pixels(), Pixels() + good.size()), good) << "the next frame";

  // A format that can no longer be read leaves no buffer, and no frame is returned.
  state->formatUnreadable = true;
  testing::internal::CaptureStderr();
  capture->RefreshFormat();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(capture->m_pBuffer, nullptr);
  EXPECT_EQ(capture->m_formatSize, 0u);
  EXPECT_EQ(capture->GetFrame(), nullptr);
  EXPECT_EQ(capture->GetFrameSize().cx, 0);
  EXPECT_EQ(capture->GetFrameSize().cy, 0);
  // Readable again: a new buffer.
  state->formatUnreadable = false;
  capture->RefreshFormat();
  ASSERT_NE(capture->m_pBuffer, nullptr);
  g_now += 100;
  EXPECT_NE(capture->GetFrame(), nullptr);
}

TEST_F(CaptureWndTest, OnFrameOutsideTheCallbackDoesNothing) {
  CreateCapture();
  g_now += 100;
  capture->GetFrame();
  const std::vector<BYTE> before(Pixels(), Pixels() + 160 * 120 * 3);
  const DWORD last = capture->m_lastFrameTime;
  std::vector<BYTE> other(160 * 120 * 3, 0x5A);
  g_now += 100;
  capture->OnFrame(other.data());
  EXPECT_EQ(std::vector<BYTE>(Pixels(), Pixels() + before.size()), before);
  EXPECT_EQ(capture->m_lastFrameTime, last);
  // The callback for a window other than the active one delivers nothing either.
  VIDEOHDR header{};
  header.lpData = other.data();
  EXPECT_EQ(CCaptureWnd::FrameCallback(parent, &header), 0);
  EXPECT_EQ(std::vector<BYTE>(Pixels(), Pixels() + before.size()), before);
  // Through the callback of its own window, it copies.
  EXPECT_EQ(CCaptureWnd::FrameCallback(capture->m_hWnd, &header), 0);
  EXPECT_EQ(std::vector<BYTE>(Pixels(), Pixels() + other.size()), other);
  EXPECT_FALSE(g_bInFrameCallback);
}

// Which frame of the 320 x 240 pattern `pixels` hold: frame n has its orange square's left
// edge at 8 n on row 70; -1 when no square starts there.
int FrameNumber(const BYTE* pixels) {
  for (int x = 0; x < 320; ++x) {
    if (PixelAt(pixels, 320, 240, 32, x, 70) == (Rgb{255, 128, 0})) return x % 8 == 0 ? x / 8 : -1;
  }
  return -1;
}

// A frame taken straight from the driver (GetFrameInto) is not copied into the buffer in its
// grab; the buffer gets it, from the driver's memory, as soon as it is read: by GetFrame within
// 20 ms (no grab), by a grab that finds no new frame, before a dialog.
TEST_F(CaptureWndTest, AFrameTakenStraightReachesTheBufferWhenTheBufferIsRead) {
  settings.format = {320, 240, 32};
  CreateCapture();
  const std::size_t bytes = 320 * 240 * 4;
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"GetFrame within 20 ms",
       [&] {
         const int grabs = state->grabs;
         g_now += 5;
         EXPECT_EQ(capture->GetFrame(), reinterpret_cast<LPBITMAPINFOHEADER>(capture->m_pBuffer));
         EXPECT_EQ(state->grabs, grabs);
       }},
      {"a grab with no new frame",
       [&] {
         state->grabFails = true;
         g_now += 100;
         EXPECT_NE(capture->GetFrame(), nullptr);
         state->grabFails = false;
       }},
      {"GetFrameInto with no new frame",
       [&] {
         state->grabFails = true;
         g_now += 100;
         bool taken = true;
         EXPECT_NE(capture->GetFrameInto([](const BITMAPINFOHEADER*, const BYTE*) { return TRUE; }, &taken), nullptr);
         EXPECT_FALSE(taken);
         state->grabFails = false;
       }},
      {"a cancelled source dialog",
       [&] {
         capture_test::ScriptPatternSourceDialog([](cameras::pattern::PatternSourceModel&) { return false; });
         EXPECT_EQ(capture->ShowSourceDialog(), FALSE);
       }},
  };
  int frame = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_now += 100;
    capture->GetFrame();
    const int before = FrameNumber(Pixels());
    ASSERT_EQ(before, frame + 1);
    const BITMAPINFOHEADER* seenFormat = nullptr;
    std::vector<BYTE> seen;
    g_now += 100;
    bool taken = false;
    EXPECT_EQ(capture->GetFrameInto(
                  [&](const BITMAPINFOHEADER* format, const BYTE* pixels) {
                    seenFormat = format;
                    seen.assign(pixels, pixels + bytes);
                    return TRUE;
                  },
                  &taken),
              nullptr);
    EXPECT_TRUE(taken);
    EXPECT_EQ(capture->m_lastFrameTime, g_now);
    EXPECT_EQ(seenFormat, reinterpret_cast<const BITMAPINFOHEADER*>(capture->m_pBuffer));
    ASSERT_EQ(FrameNumber(seen.data()), before + 1) << "the consumer gets the new frame";
    EXPECT_EQ(FrameNumber(Pixels()), before) << "the buffer is not written in that grab";
    c.read();
    EXPECT_EQ(std::vector<BYTE>(Pixels(), Pixels() + bytes), seen) << "the buffer holds the taken frame";
    frame = before + 1;
  }
}

// The frame goes to the buffer in its own grab, and the consumer does not keep it, when the
// consumer refuses it or the driver does not keep its frames; with no new frame the consumer
// is not called.
TEST_F(CaptureWndTest, AFrameNotTakenStraightIsCopiedAtOnce) {
  settings.format = {320, 240, 32};
  CreateCapture();
  struct Case {
    const char* what;
    BOOL consumerTakes;
    bool keepsNoFrame, grabFails;
    int calls;    // of the consumer
    int advance;  // frames the buffer moves on
  };
  const Case cases[] = {{"consumer refuses", FALSE, false, false, 1, 1},
                        {"driver keeps no frame", TRUE, true, false, 0, 1},
                        {"no new frame", TRUE, false, true, 0, 0}};
  g_now += 100;
  capture->GetFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = FrameNumber(Pixels());
    state->keepsNoFrame = c.keepsNoFrame;
    state->grabFails = c.grabFails;
    int calls = 0;
    bool taken = true;
    g_now += 100;
    EXPECT_EQ(capture->GetFrameInto(
                  [&](const BITMAPINFOHEADER*, const BYTE*) {
                    ++calls;
                    return c.consumerTakes;
                  },
                  &taken),
              reinterpret_cast<LPBITMAPINFOHEADER>(capture->m_pBuffer));
    EXPECT_FALSE(taken);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(FrameNumber(Pixels()), before + c.advance);
    state->keepsNoFrame = state->grabFails = false;
  }
}

TEST_F(CaptureWndTest, DestroyingTheParentDisconnects) {
  CreateCapture();
  HWND captureWindow = capture->m_hWnd;
  EXPECT_TRUE(state->connected);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(captureWindow));
  EXPECT_FALSE(state->connected);
  EXPECT_EQ(state->disconnects, 1);
  EXPECT_EQ(g_pActiveCapture, nullptr);
  // The object and its buffer outlive the window; no grab is sent to a window that is gone.
  const int grabs = state->grabs;
  g_now += 100;
  EXPECT_NE(capture->GetFrame(), nullptr);
  EXPECT_EQ(state->grabs, grabs);
  EXPECT_EQ(capture->ShowFormatDialog(), 0);
  // A new capture object can connect now.
  ASSERT_TRUE(view.SubclassWindow(parent = CreateParent()));
  CCaptureWnd next;
  EXPECT_TRUE(next.Create(0, 9, &view));
  EXPECT_EQ(g_pActiveCapture, &next);
  DestroyWindow(parent);
}

TEST_F(CaptureWndTest, DestructionFreesTheBufferAndEndsTheConnection) {
  const SIZE_T blocks = platform::gdi::GlobalBlockCountForTesting();
  CreateCapture();
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), blocks + 1);
  capture.reset();  // with its window still there
  EXPECT_EQ(platform::gdi::GlobalBlockCountForTesting(), blocks);
  EXPECT_EQ(g_pActiveCapture, nullptr);
  EXPECT_FALSE(state->connected);
}

}  // namespace
