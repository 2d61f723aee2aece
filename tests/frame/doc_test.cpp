// The document: mode dispatch, the colour-depth checks and their messages, the pixel-data pass,
// the edge and motion images as the picture shows them, the scene link, the mode commands and
// their menu state.
#include "frame/frame_bitmap.h"
#include "frame/packed_frame.h"
#include "frame/scene_link.h"
#include "frame/tavrel_test_doc.h"
#include "frame_test_util.h"
#include "platform/framework/framework.h"
#include "platform/gdi/global_memory.h"
#include "platform/window/window_service.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using frame_test::Bgr;
using frame_test::Lcg;
using frame_test::Luma;
using frame_test::TestFrame;

namespace {

constexpr const char* kFilterMessage = "Can't run filter: unsupported color resolution!";
constexpr const char* kMotionMessage = "Can't run motion detector: unsupported color resolution!";
constexpr const char* kPixelDataMessage = "Can't get pixel data: unsupported color resolution!";
// Compared with everything captured from stdout, so both newlines count and each pass must write
// the line exactly once.
constexpr const char* kGettingData = "\nGetting data...\n";
// Fields run blue, green, red, the order of the bytes in a pixel, so the 255 in third place is
// pure red.
constexpr Bgr kRed{0, 0, 255};

// What the picture holds, read back through ToPackedFrame.
struct Picture {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  // Taken from PackedRowBytes, so any padding at the end of a row is counted and row starts stay
  // right for odd widths.
  std::size_t stride = 0;
  std::vector<BYTE> bits;
  // The offset in a row is x * bitCount / 8: pixel 5 starts at byte 15 at 24 bits and at byte 20
  // at 32. Three bytes are read whatever the depth, so callers first make sure of at least 24
  // bits.
  Bgr get(int x, int row) const {
    const BYTE* p = bits.data() + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x * bitCount / 8);
    return {p[0], p[1], p[2]};
  }
  // Valid at 32 bits only, because the offset assumes four bytes a pixel; ExpectShowsFrame checks
  // the depth before calling it.
  BYTE fourth(int x, int row) const {
    return bits[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(4 * x + 3)];
  }
  // Compares depth, stride and every stored byte, including padding and fourth bytes, so
  // "unchanged" means more than looking the same.
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The bits are copied out before the block is unlocked and freed, so the result owns its data and
// stays valid when the image changes later. A null block gives an empty Picture of size 0 x 0,
// which fails the size checks of the callers.
Picture Snapshot(CFrameBitmap& image) {
  Picture picture;
  HGLOBAL block = image.ToPackedFrame();
  if (block == nullptr) return picture;
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
  picture.width = header->biWidth;
  picture.height = header->biHeight;
  picture.bitCount = header->biBitCount;
  picture.stride = PackedRowBytes(header->biWidth, header->biBitCount);
  const BYTE* bits = reinterpret_cast<const BYTE*>(header) + PackedBitsOffset(*header);
  // The absolute value is needed because a top-down bitmap has a negative height, which would turn
  // into a huge size_t.
  picture.bits.assign(bits, bits + picture.stride * static_cast<std::size_t>(std::abs(picture.height)));
  GlobalUnlock(block);
  GlobalFree(block);
  return picture;
}

// Pixel by pixel, the picture shows `expected(x, row)` at the frame's size (row in storage order).
void ExpectPicture(CFrameBitmap& image, int width, int height, const std::function<Bgr(int, int)>& expected) {
  const Picture picture = Snapshot(image);
  // A failed ASSERT leaves only this helper. The calling test carries on, but the pixel loop is
  // never run with a wrong size.
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  ASSERT_GE(picture.bitCount, 24);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(picture.get(x, y), expected(x, y)) << "pixel " << x << "," << y;
}

// The picture shows the frame; where both have four bytes a pixel, the fourth byte as well.
void ExpectShowsFrame(CFrameBitmap& image, const TestFrame& f) {
  ExpectPicture(image, f.width(), f.rows(), [&](int x, int y) { return f.get(x, y); });
  const Picture picture = Snapshot(image);
  // A fourth byte can be compared only if both sides store one; a 24-bit frame or picture ends the
  // check after the colours.
  if (f.bytesPerPixel() != 4 || picture.bitCount != 32) return;
  for (int y = 0; y < f.rows(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      const BYTE expected = f.pixels()[static_cast<std::size_t>(y) * f.stride() + static_cast<std::size_t>(4 * x + 3)];
      ASSERT_EQ(picture.fourth(x, y), expected) << "fourth byte of pixel " << x << "," << y;
    }
}

// The frame as the pixel-data pass must leave it: at 32 bits the fourth byte of every pixel is
// 0, except in the last pixel of each row and in the last stored row; other depths unchanged.
TestFrame AfterPixelDataPass(const TestFrame& captured) {
  // Works on a copy, so the frame passed in can still serve as the captured state. Example: at 5 x
  // 4 and 32 bits, rows 0 to 2 and columns 0 to 3 are cleared, 12 of the 20 fourth bytes. A
  // negative height leaves the frame as it was.
  TestFrame f = captured;
  if (f.bytesPerPixel() == 4 && f.h().biHeight > 0) {
    for (int row = 0; row + 1 < f.rows(); ++row)
      for (int x = 0; x + 1 < f.width(); ++x) f.at(x, row)[3] = 0;
  }
  return f;
}

// The edge image of a frame from the independent Sobel reference: grey pixels of the gradient
// magnitude, fourth bytes and padding 0.
TestFrame ReferenceEdges(const TestFrame& f) {
  // Built with biHeight rather than rows(), so the sign of the height, and with it the row order,
  // matches the source frame.
  TestFrame edges(f.width(), f.h().biHeight, f.h().biBitCount);
  edges.fill([&](int x, int y) {
    const BYTE m = static_cast<BYTE>(frame_test::ReferenceMagnitude(f, x, y));
    return Bgr{m, m, m};
  });
  return edges;
}

// Each call starts its own generator from the seed. Tests that need frames with different content
// pass different seeds, as EnteringMotionModeStartsAfresh does with 1, 2 and 3.
TestFrame NoiseFrame(int width, int height, int bitCount, unsigned seed) {
  TestFrame f(width, height, bitCount);
  Lcg rng(seed);
  frame_test::FillNoise(f, rng);
  return f;
}

// Counts the document's UpdateAllViews calls, and checks that each runs inside ProcessFrame.
class CountingView : public CView {
 public:
  // Nothing is drawn, since the tests read the document's image directly.
  void OnDraw(CDC*) override {}
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override {
    ++updates;
    // Once false, the flag stays false, so one bad update among many is still seen at the end.
    // With no updates it stays true, which is why the tests check the count separately.
    processingDuringUpdate = processingDuringUpdate && g_bProcessing;
    plainUpdate = plainUpdate && sender == nullptr && hint == 0 && hintObject == nullptr;
  }
  int updates = 0;
  bool processingDuringUpdate = true;
  bool plainUpdate = true;
};

// Gives each test a new document with one view attached, a hook that answers message boxes, and a
// known picture. The globals it touches, the hook, the scene link and g_bProcessing, outlive a
// test, so the destructor resets the first two and checks the third.
class DocTest : public testing::Test {
 protected:
  // CreateObject returns a new object through its base type; the cast restores the document type
  // and the unique_ptr takes ownership.
  DocTest() : m_doc(static_cast<CTavrelTestDoc*>(RUNTIME_CLASS(CTavrelTestDoc)->CreateObject())) {
    // Records the call and answers IDOK at once, so no box waits for a user.
    platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
      m_boxes.push_back(call);
      // A second box is still recorded in m_boxes, so a test can detect it by the count, but
      // m_duringBox is not run again for it.
      if (m_duringBox && !m_insideBox) {  // a box opened from inside the box does not recurse
        m_insideBox = true;
        m_duringBox();
        m_insideBox = false;
      }
      return IDOK;
    });
    EXPECT_TRUE(m_doc->OnNewDocument());
    m_doc->AddView(&m_view);
    // The picture before the tested frames: as the view loads the very first frame.
    EXPECT_TRUE(m_doc->m_image.SetFromFrame(m_first.header()));
    // The reference for ExpectPictureUnchanged. A test that shows other frames must load m_first
    // again before it can use that check once more.
    m_before = Snapshot(m_doc->m_image);
  }
  // The order matters for lifetimes: the hook holds `this`, a registered scene is a local of its
  // test, and m_view is destroyed before m_doc because it is declared after it. All three are
  // detached while they still exist.
  ~DocTest() override {
    platform::window::SetMessageBoxHook({});
    RegisterSceneLink(nullptr);
    m_doc->RemoveView(&m_view);
    // A flag left set would make ProcessFrame ignore the frames of every later test in this
    // process.
    EXPECT_FALSE(g_bProcessing);
  }

  void ExpectPictureUnchanged() { EXPECT_TRUE(Snapshot(m_doc->m_image) == m_before) << "the picture changed"; }
  // Comparing the whole list checks number, order and wording of the boxes in one assertion.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : m_boxes) texts.push_back(b.text);
    return texts;
  }

  std::unique_ptr<CTavrelTestDoc> m_doc;
  CountingView m_view;
  std::vector<platform::window::MessageBoxCall> m_boxes;
  // Run by the hook while ProcessFrame is still waiting for the box to return; when empty, the box
  // is simply answered.
  std::function<void()> m_duringBox;
  bool m_insideBox = false;
  // Member initializers run before the constructor body, so the frame is ready when the body loads
  // it into the image.
  TestFrame m_first = NoiseFrame(8, 6, 24, 99);
  Picture m_before;
};

// ---------------------------------------------------------------------------------------------
// Dispatch by mode and depth

enum class Shown { Nothing, AsCaptured, EdgeImage };

struct DispatchCase {
  int mode;
  int bitCount;
  Shown shown;
  const char* message;  // the one box expected, or null
  int modeAfter;
};

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique, so a minus sign becomes "m": mode -1 at 32 bits gives "modem1_32bit". No pair of mode
// and depth may appear twice in the table.
std::string CaseName(const testing::TestParamInfo<DispatchCase>& info) {
  const DispatchCase& c = info.param;
  return "mode" + std::string(c.mode < 0 ? "m" : "") + std::to_string(std::abs(c.mode)) + "_" +
         std::to_string(c.bitCount) + "bit";
}

class Dispatch : public DocTest, public testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, ShowsMessagesAndMovesOn) {
  const DispatchCase c = GetParam();
  // Set directly rather than by a command, because -1, 7 and the scene mode have no command that
  // selects them.
  m_doc->m_mode = c.mode;
  // A frame with a vertical edge and a textured right half, so that the edge image differs from
  // the frame everywhere near the edge. Rows padded (width 13).
  TestFrame f(13, 7, c.bitCount);
  if (c.bitCount >= 24) {
    // The step lies between columns 5 and 6. Green on the right runs from 100 to 160 over the
    // seven rows, so the cast loses nothing.
    f.fill([](int x, int y) { return x < 6 ? Bgr{10, 20, 30} : Bgr{200, static_cast<BYTE>(100 + 10 * y), 50}; });
    // Fourth bytes that are not 0, so that clearing them (or not) shows.
    if (c.bitCount == 32) {
      // 7 * x + y is at most 90 here, and the 0x80 bit keeps every value non-zero, from 0x80 to
      // 0xDA.
      for (int y = 0; y < f.rows(); ++y)
        for (int x = 0; x < f.width(); ++x) f.at(x, y)[3] = static_cast<BYTE>(0x80 | (7 * x + y));
    }
  } else {
    // The contents of a 16-bit frame are not compared pixel by pixel later, only the size of the
    // picture, so noise is enough.
    Lcg rng(5);
    frame_test::FillNoise(f, rng);
  }
  // Both copies must be made before ProcessFrame, because mode 4 writes into the frame itself: one
  // for comparing the raw buffer, one for working out the expected picture.
  const std::vector<BYTE> captured = f.bytes();
  const TestFrame asCaptured = f;

  testing::internal::CaptureStdout();
  m_doc->ProcessFrame(f.header());
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(m_doc->m_mode, c.modeAfter);
  if (c.message != nullptr) {
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, c.message);
    // In the type of a message box the bits 0xF0 hold the icon and 0x0F the buttons; they are
    // checked apart so that other flags do not matter.
    EXPECT_EQ(m_boxes[0].type & 0xF0u, MB_ICONEXCLAMATION);
    EXPECT_EQ(m_boxes[0].type & 0x0Fu, MB_OK);
  } else {
    EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes[0].text);
  }
  // At 16 bits the message comes without this line, so the depth is checked before the pass
  // starts.
  EXPECT_EQ(out, c.mode == ModePixelData && c.message == nullptr ? kGettingData : "");

  switch (c.shown) {
    case Shown::Nothing:
      ExpectPictureUnchanged();
      EXPECT_EQ(m_view.updates, 0);
      break;
    case Shown::AsCaptured: {
      EXPECT_EQ(m_view.updates, 1);
      const SIZE size = m_doc->m_image.GetSize();
      EXPECT_EQ(size.cx, f.width());
      EXPECT_EQ(size.cy, f.rows());
      if (c.bitCount >= 24) {
        // Mode 4 shows the frame after the pass, the others as captured.
        ExpectShowsFrame(m_doc->m_image, c.mode == ModePixelData ? AfterPixelDataPass(asCaptured) : asCaptured);
      }
      break;
    }
    case Shown::EdgeImage: {
      EXPECT_EQ(m_view.updates, 1);
      const TestFrame edges = ReferenceEdges(asCaptured);
      ExpectShowsFrame(m_doc->m_image, edges);
      // Guards against a picture that merely repeats the frame. Pixel (5, 3) is {10, 20, 30} in
      // the frame, while an edge pixel has three equal values, so the two can never match.
      EXPECT_NE(edges.get(5, 3), f.get(5, 3));
      break;
    }
  }
  EXPECT_TRUE(m_view.processingDuringUpdate);
  EXPECT_TRUE(m_view.plainUpdate);
  EXPECT_FALSE(g_bProcessing);
  // Modes 2 and 3 only read the capture buffer; mode 4 on 24 bits changes no value either.
  if (c.mode != ModePixelData || c.bitCount != 32) {
    EXPECT_EQ(f.bytes(), captured);
  }
}

// A refused depth switches to Viewer, which accepts 16 bits, so the next tick shows a picture
// instead of opening the same box again. ModeOpenScene moves on to ModeScene even when nothing
// could be opened, so the attempt is not repeated on each tick.
const DispatchCase kDispatchCases[] = {
    {ModePause, 24, Shown::Nothing, nullptr, ModePause},
    {ModePause, 16, Shown::Nothing, nullptr, ModePause},
    {ModeViewer, 24, Shown::AsCaptured, nullptr, ModeViewer},
    {ModeViewer, 32, Shown::AsCaptured, nullptr, ModeViewer},
    {ModeViewer, 16, Shown::AsCaptured, nullptr, ModeViewer},
    {ModeFilter, 24, Shown::EdgeImage, nullptr, ModeFilter},
    {ModeFilter, 32, Shown::EdgeImage, nullptr, ModeFilter},
    {ModeFilter, 16, Shown::Nothing, kFilterMessage, ModeViewer},
    {ModeMotion, 24, Shown::AsCaptured, nullptr, ModeMotion},  // a first frame marks nothing
    {ModeMotion, 32, Shown::AsCaptured, nullptr, ModeMotion},
    {ModeMotion, 16, Shown::Nothing, kMotionMessage, ModeViewer},
    {ModePixelData, 24, Shown::AsCaptured, nullptr, ModePixelData},
    {ModePixelData, 32, Shown::AsCaptured, nullptr, ModePixelData},
    {ModePixelData, 16, Shown::Nothing, kPixelDataMessage, ModeViewer},
    {ModeOpenScene, 24, Shown::Nothing, nullptr, ModeScene},  // no scene registered: cannot open
    {ModeOpenScene, 16, Shown::Nothing, nullptr, ModeScene},
    {ModeScene, 24, Shown::AsCaptured, nullptr, ModeScene},
    {ModeScene, 16, Shown::AsCaptured, nullptr, ModeScene},
    {7, 24, Shown::Nothing, nullptr, 7},  // unknown modes behave like Pause
    {-1, 32, Shown::Nothing, nullptr, -1},
};

INSTANTIATE_TEST_SUITE_P(ModesAndDepths, Dispatch, testing::ValuesIn(kDispatchCases), CaseName);

TEST_F(DocTest, NullFrameChangesNothingInAnyMode) {
  // Covers the modes 0 to 6 and one number on either side. In mode 5 a null frame must not use up
  // the request to open the scene: the mode stays at 5.
  for (int mode = -1; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    m_doc->m_mode = mode;
    testing::internal::CaptureStdout();
    m_doc->ProcessFrame(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m_doc->m_mode, mode);
  }
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(m_view.updates, 0);
  ExpectPictureUnchanged();
}

TEST_F(DocTest, PausedPictureStaysWhileFramesArrive) {
  m_doc->m_mode = ModePause;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Odd seeds give the size and depth of the first picture, even seeds a wider 32-bit frame, so
    // neither a matching frame nor a change of format may get through.
    TestFrame f = NoiseFrame(seed % 2 ? 8 : 20, 6, seed % 2 ? 24 : 32, seed);
    m_doc->ProcessFrame(f.header());
  }
  ExpectPictureUnchanged();
  EXPECT_EQ(m_view.updates, 0);
  EXPECT_EQ(m_doc->m_mode, ModePause);
}

// While the box is "open", timer ticks call ProcessFrame again: they must do nothing, and no
// second box may appear. Afterwards Viewer mode shows frames again.
TEST_F(DocTest, TickDuringOpenMessageBoxDoesNothing) {
  struct Case {
    int mode;
    const char* message;
  };
  for (const Case c :
       {Case{ModeFilter, kFilterMessage}, Case{ModeMotion, kMotionMessage}, Case{ModePixelData, kPixelDataMessage}}) {
    SCOPED_TRACE(c.message);
    m_boxes.clear();
    m_view.updates = 0;
    m_doc->m_mode = c.mode;
    // 16 bits is refused by all three modes, while the 24-bit frame would be shown if a nested
    // call were not ignored.
    TestFrame rejected = NoiseFrame(10, 4, 16, 7);
    TestFrame good = NoiseFrame(10, 4, 24, 8);
    int ticksInsideBox = 0;
    // Runs inside the outer ProcessFrame, from the message box hook. Failures here are still
    // counted against the test.
    m_duringBox = [&] {
      EXPECT_TRUE(g_bProcessing);
      // GoogleTest allows one stdout capture at a time, so the outer call to ProcessFrame must not
      // be captured as well.
      testing::internal::CaptureStdout();
      for (int i = 0; i < 3; ++i) {
        m_doc->ProcessFrame(good.header());
        m_doc->ProcessFrame(rejected.header());
        ++ticksInsideBox;
      }
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(m_boxes.size(), 1u);
      EXPECT_EQ(m_view.updates, 0);
      ExpectPictureUnchanged();
    };
    m_doc->ProcessFrame(rejected.header());
    // The lambda refers to locals of this round and must not outlive them.
    m_duringBox = nullptr;
    // Proves that the checks inside the lambda ran; if no box had opened they would have been
    // skipped without a failure.
    EXPECT_EQ(ticksInsideBox, 3);
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(g_bProcessing);
    EXPECT_EQ(m_doc->m_mode, ModeViewer);
    ExpectPictureUnchanged();

    m_doc->ProcessFrame(good.header());  // the next tick shows frames again
    EXPECT_EQ(m_view.updates, 1);
    ExpectShowsFrame(m_doc->m_image, good);
    // Brings back the picture that m_before describes, for the unchanged checks of the next round.
    m_doc->m_image.SetFromFrame(m_first.header());
  }
}

// ---------------------------------------------------------------------------------------------
// Pixel-data pass

TEST_F(DocTest, PixelDataPassClearsFourthByteExceptLastPixelAndLastRow) {
  struct Case {
    int width, height;
  };
  // 1 x 3 has only last pixels and 6 x 1 only a last row, so nothing is cleared. 2 x 2 clears
  // exactly one byte, and the negative height, a top-down frame, clears none.
  for (const Case c : {Case{5, 4}, Case{1, 3}, Case{6, 1}, Case{2, 2}, Case{33, 9}, Case{7, -5}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    TestFrame f = NoiseFrame(c.width, c.height, 32, static_cast<unsigned>(c.width * 10 + std::abs(c.height)));
    // The pixels follow the header directly, so the first fourth byte is 3 bytes after it and the
    // others come every 4 bytes.
    for (std::size_t i = sizeof(BITMAPINFOHEADER) + 3; i < f.bytes().size(); i += 4)
      f.bytes()[i] |= 0x80;  // all non-zero
    const std::vector<BYTE> before = f.bytes();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_doc->PixelDataPass(f.header()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kGettingData);
    for (std::size_t i = 0; i < f.bytes().size(); ++i) {
      const bool inPixels = i >= sizeof(BITMAPINFOHEADER);
      // Wraps to a huge value for header bytes; it is used only where inPixels is true.
      const std::size_t offset = i - sizeof(BITMAPINFOHEADER);
      const int x = inPixels ? static_cast<int>((offset % f.stride()) / 4) : -1;
      const int row = inPixels ? static_cast<int>(offset / f.stride()) : -1;
      // Example for 5 x 4 with a stride of 20: offset 23 is row 1, pixel 0, remainder 3, so it
      // must be 0. Offset 39 is row 1, pixel 4, the last of its row, and must keep its value.
      const bool cleared = inPixels && offset % 4 == 3 && c.height > 0 && x < c.width - 1 && row < c.height - 1;
      ASSERT_EQ(f.bytes()[i], cleared ? 0 : before[i]) << "byte " << i << " (pixel " << x << ", row " << row << ")";
    }
  }
}

TEST_F(DocTest, PixelDataPassChangesNothingOnOtherDepthsAndWritesTheLineEachCall) {
  struct Case {
    int width, height, bitCount;
  };
  std::string expected;
  testing::internal::CaptureStdout();
  // Called directly, the pass accepts 16 and 8 bits too and returns TRUE; the refusal with a
  // message belongs to ProcessFrame.
  for (const Case c : {Case{5, 4, 24}, Case{13, 7, 24}, Case{1, 1, 24}, Case{9, 3, 16}, Case{8, 2, 8}}) {
    TestFrame f = NoiseFrame(c.width, c.height, c.bitCount, static_cast<unsigned>(c.width));
    const std::vector<BYTE> before = f.bytes();
    EXPECT_TRUE(m_doc->PixelDataPass(f.header()));
    EXPECT_EQ(f.bytes(), before) << c.width << "x" << c.height << "@" << c.bitCount;
    expected += kGettingData;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(DocTest, PixelDataModeShowsThePassedFrameOncePerTick) {
  m_doc->m_mode = ModePixelData;
  TestFrame f = NoiseFrame(6, 5, 32, 3);
  // Without this, noise could put a 0 in a byte that must be kept, and clearing it by mistake
  // would go unnoticed.
  for (int y = 0; y < f.rows(); ++y) f.at(5, y)[3] |= 0x01;  // the kept fourth bytes are not 0 either
  for (int x = 0; x < f.width(); ++x) f.at(x, 4)[3] |= 0x01;
  const TestFrame expected = AfterPixelDataPass(f);
  testing::internal::CaptureStdout();
  m_doc->ProcessFrame(f.header());
  m_doc->ProcessFrame(f.header());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kGettingData) + kGettingData);
  EXPECT_EQ(f.bytes(), expected.bytes());  // in place, and the second pass changes nothing more
  ExpectShowsFrame(m_doc->m_image, f);
  EXPECT_EQ(m_view.updates, 2);
}

// ---------------------------------------------------------------------------------------------
// Edge and motion images through the document

TEST_F(DocTest, EdgeModeFindsVerticalEdgeAndNothingInFlatFrame) {
  m_doc->m_mode = ModeFilter;
  struct Case {
    int width, height, bitCount, edgeX;
  };
  // An edgeX of 0 makes the whole frame the right-hand colour, so the expected image is black
  // everywhere, borders included.
  for (const Case c : {Case{13, 5, 24, 6}, Case{16, 4, 24, 9}, Case{11, 6, 32, 3}, Case{1, 3, 24, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bitCount);
    const Bgr left{30, 30, 30}, right{90, 90, 90};
    TestFrame f(c.width, c.height, c.bitCount);
    f.fill([&](int x, int) { return x < c.edgeX ? left : right; });
    const std::vector<BYTE> captured = f.bytes();
    m_doc->ProcessFrame(f.header());
    EXPECT_EQ(f.bytes(), captured);
    // Sobel weighs the three rows 1, 2, 1, so a vertical step counts four times. With luma 30 and
    // 90 that is 4 * 60 = 240, just below the cap of 255.
    const BYTE strength = static_cast<BYTE>(std::min(255, 4 * (Luma(right) - Luma(left))));
    ExpectPicture(m_doc->m_image, c.width, c.height, [&](int x, int) {
      // The 3 x 3 window reaches one column to each side, so the columns on both sides of the step
      // see it: 5 and 6 for an edgeX of 6. The top and bottom rows are expected at full strength
      // too.
      const bool beside = c.edgeX > 0 && (x == c.edgeX - 1 || x == c.edgeX);
      return beside ? Bgr{strength, strength, strength} : Bgr{0, 0, 0};
    });
  }
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DocTest, MotionModeMarksExactlyTheChangedBlock) {
  m_doc->m_mode = ModeMotion;
  struct Case {
    int width, height, bitCount;
  };
  // Each case has a different size from the one before, which is what makes its first frame start
  // afresh without entering the mode again.
  for (const Case c : {Case{13, 9, 24}, Case{40, 12, 24}, Case{17, 10, 32}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bitCount);
    const TestFrame a = NoiseFrame(c.width, c.height, c.bitCount, 11);
    TestFrame b = a;
    // For 13 x 9 this is columns 2 to 9 and rows 3 to 6, 32 pixels, with unchanged pixels on all
    // sides so that marking too much shows.
    auto inBlock = [&](int x, int y) { return x >= 2 && x < c.width - 3 && y >= 3 && y < 7; };
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (inBlock(x, y)) b.at(x, y)[0] = static_cast<BYTE>(b.at(x, y)[0] + 128);  // blue moves by 128

    TestFrame capture = a;                  // one capture buffer, refilled each tick as the driver does
    m_doc->ProcessFrame(capture.header());  // new size: starts afresh, marks nothing
    ExpectShowsFrame(m_doc->m_image, a);
    // Overwrites the buffer that the document was given last time. The test passes only if the
    // document kept its own copy of the previous frame, not a pointer to this one.
    capture = b;
    m_doc->ProcessFrame(capture.header());
    EXPECT_EQ(capture.bytes(), b.bytes());
    ExpectPicture(m_doc->m_image, c.width, c.height, [&](int x, int y) { return inBlock(x, y) ? kRed : b.get(x, y); });
    m_doc->ProcessFrame(capture.header());  // the same frame again: nothing moved
    ExpectShowsFrame(m_doc->m_image, b);
  }
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DocTest, EnteringMotionModeStartsAfresh) {
  // All three have the same size, so a change of size cannot cause the fresh start; it has to come
  // from entering the mode.
  const TestFrame a = NoiseFrame(12, 8, 24, 1), b = NoiseFrame(12, 8, 24, 2), c = NoiseFrame(12, 8, 24, 3);
  TestFrame capture = a;
  m_doc->m_mode = ModeMotion;
  m_doc->ProcessFrame(capture.header());
  m_doc->OnCmdMsg(ID_PROC_VIEWER, nullptr);
  capture = b;
  m_doc->ProcessFrame(capture.header());
  m_doc->OnCmdMsg(ID_PROC_MOTION, nullptr);
  capture = c;
  m_doc->ProcessFrame(capture.header());  // compared with nothing: c as captured
  ExpectShowsFrame(m_doc->m_image, c);
  capture = a;
  m_doc->ProcessFrame(capture.header());  // compared with c: noise differs almost everywhere
  const Picture p = Snapshot(m_doc->m_image);
  int red = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) red += p.get(x, y) == kRed;
  // More than 48 of the 96 pixels. An exact count would depend on the noise, where some pixels may
  // differ too little to be marked.
  EXPECT_GT(red, 12 * 8 / 2);
}

// ---------------------------------------------------------------------------------------------
// Scene modes

class FakeScene : public CSceneLink {
 public:
  // Keeps the arguments as one line of text, so a test can check the number of calls and all their
  // values together. `ready` is set after duringOpen has run, so a tick from inside sees a scene
  // that is not ready yet.
  BOOL OpenSceneWindow(const char* title, int width, int height, int bits, bool fullScreen) override {
    opens.push_back(std::string(title) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                    std::to_string(bits) + (fullScreen ? " full" : " windowed"));
    processingDuringOpen = g_bProcessing;
    if (duringOpen) duringOpen();
    ready = opens_succeed;
    return opens_succeed ? TRUE : FALSE;
  }
  bool SceneReady() const override { return ready; }
  // Stores the pointer and not the pixels, which lets the test check that the scene is handed the
  // capture buffer itself.
  void DrawAndPresent(const BITMAPINFOHEADER* frame) override { drawn.push_back(frame); }

  bool opens_succeed = true;
  bool ready = false;
  bool processingDuringOpen = false;
  std::function<void()> duringOpen;
  std::vector<std::string> opens;
  std::vector<const BITMAPINFOHEADER*> drawn;
};

TEST_F(DocTest, InitializeWindowOpensSceneOnceThenDrawsEveryFrame) {
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "window opens" : "window fails to open");
    FakeScene scene;
    scene.opens_succeed = succeeds;
    RegisterSceneLink(&scene);
    m_view.updates = 0;
    TestFrame f = NoiseFrame(10, 6, 24, 4);
    // Should this nested tick get through, it would open the scene again and add a second entry to
    // `opens`.
    scene.duringOpen = [&] { m_doc->ProcessFrame(f.header()); };  // a tick from the window's creation loop
    // The command only sets the mode; the window is opened by the next ProcessFrame that has a
    // frame.
    m_doc->OnCmdMsg(ID_VIEW_INITWINDOW, nullptr);
    EXPECT_EQ(m_doc->m_mode, ModeOpenScene);
    m_doc->ProcessFrame(f.header());
    EXPECT_EQ(scene.opens, std::vector<std::string>{"Name of Project 640x480 16 windowed"});
    EXPECT_TRUE(scene.processingDuringOpen);
    EXPECT_EQ(m_doc->m_mode, 6);   // the scene mode
    EXPECT_EQ(m_view.updates, 0);  // this tick's frame is not shown
    ExpectPictureUnchanged();
    EXPECT_TRUE(scene.drawn.empty());

    m_doc->ProcessFrame(f.header());
    m_doc->ProcessFrame(f.header());
    // After a failed opening SceneReady stays false, so nothing is drawn there, yet the document's
    // own picture still follows the frames.
    EXPECT_EQ(scene.drawn.size(), succeeds ? 2u : 0u);
    for (const BITMAPINFOHEADER* drawn : scene.drawn) EXPECT_EQ(drawn, f.header());
    EXPECT_EQ(m_view.updates, 2);
    ExpectShowsFrame(m_doc->m_image, f);
    EXPECT_EQ(scene.opens.size(), 1u);
    // The scene is a local of this round and must be unregistered before it goes out of scope.
    RegisterSceneLink(nullptr);
    m_doc->m_image.SetFromFrame(m_first.header());
  }
}

// ---------------------------------------------------------------------------------------------
// Commands, menu state, new document, serialization

TEST_F(DocTest, EachModeCommandChecksExactlyItsItem) {
  struct Item {
    UINT id;
    int mode;
  };
  // The modes by their numbers, which the menu states are defined by: the mode a command sets
  // is the number it is checked at.
  const Item items[] = {{ID_PROC_PAUSE, 0},  {ID_PROC_VIEWER, 1},    {ID_PROC_FILTER, 2},
                        {ID_PROC_MOTION, 3}, {ID_PROC_PIXELDATA, 4}, {ID_VIEW_INITWINDOW, 5}};
  for (const Item& command : items) {
    SCOPED_TRACE(command.id);
    // A null second argument carries out the command; with a CCmdUI, as below, the same id only
    // asks for the state of its menu item.
    EXPECT_TRUE(m_doc->OnCmdMsg(command.id, nullptr));
    EXPECT_EQ(m_doc->m_mode, command.mode);
    for (const Item& item : items) {
      CCmdUI ui;
      ui.m_nID = item.id;
      ui.m_nCheck = 7;  // neither checked nor unchecked: a handler that says nothing leaves it
      EXPECT_TRUE(m_doc->OnCmdMsg(item.id, &ui)) << item.id << " has a state handler";
      EXPECT_TRUE(ui.m_bEnabled) << item.id;
      if (item.id == ID_VIEW_INITWINDOW) {
        EXPECT_EQ(ui.m_nCheck, 7) << "Initialize Window is never checked";
      } else {
        EXPECT_EQ(ui.m_nCheck, item.id == command.id ? 1 : 0) << item.id;
      }
    }
  }
}

TEST_F(DocTest, NewDocumentReturnsToViewerAndKeepsThePicture) {
  // Starts from a mode other than Viewer, so that the return to Viewer is a visible change.
  m_doc->m_mode = ModeMotion;
  EXPECT_TRUE(m_doc->OnNewDocument());
  EXPECT_EQ(m_doc->m_mode, ModeViewer);
  ExpectPictureUnchanged();
}

TEST_F(DocTest, DocumentFilesHoldNothing) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tavrel_doc_" + std::to_string(::getpid()) + ".tvt");
  m_doc->m_mode = ModeFilter;
  ASSERT_TRUE(m_doc->OnSaveDocument(path.string().c_str()));
  // The path carries the process id, so test runs side by side do not write to the same file.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("whatever a file holds is not read", file);
  std::fclose(file);
  EXPECT_TRUE(m_doc->OnOpenDocument(path.string().c_str()));
  // Unlike OnNewDocument, opening a file leaves the mode alone.
  EXPECT_EQ(m_doc->m_mode, ModeFilter);
  ExpectPictureUnchanged();
  std::filesystem::remove(path);
}

}  // namespace
