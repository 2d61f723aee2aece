// The image kernels behind the edge-detector and motion-detector modes, on synthetic frames of
// both depths and of widths whose rows carry padding.
#include "frame/edge_detector.h"
#include "frame/kernel_cpu.h"
#include "frame/motion_detector.h"
#include "frame_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

using frame_test::Bgr;
using frame_test::Lcg;
using frame_test::Luma;
using frame_test::ReferenceMagnitude;
using frame_test::TestFrame;

namespace {

struct Shape {
  int width;
  int height;  // negative: top-down
  int bitCount;
};

std::string Name(const Shape& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "@" + std::to_string(s.bitCount);
}

// Shapes with and without row padding (24-bit widths not divisible by 4), 1-pixel edges
// and a top-down frame.
const Shape kShapes[] = {{1, 1, 24}, {2, 3, 24}, {7, 5, 24}, {33, 17, 24}, {61, 6, 24}, {160, 12, 24}, {13, -9, 24},
                         {1, 1, 32}, {3, 2, 32}, {7, 5, 32}, {33, 17, 32}, {61, 6, 32}, {160, 12, 32}, {45, -7, 32}};

// Each kernel has a vector path (where the processor has one) and a portable path; every test
// runs both. The vector path does the bulk of a row and leaves the portable loop the rest.
class PathScope {
 public:
  explicit PathScope(bool vector) { frame::SetKernelAvx2AllowedForTesting(vector); }
  ~PathScope() { frame::SetKernelAvx2AllowedForTesting(true); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
};

template <typename Body>
void ForBothPaths(Body body) {
  for (bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector path" : "portable path");
    PathScope scope(vector);
    body();
  }
}

using KernelParam = std::tuple<Shape, bool>;  // shape, vector path

TestFrame Noise(const Shape& s, unsigned seed) {
  TestFrame f(s.width, s.height, s.bitCount);
  Lcg rng(seed);
  BITMAPINFOHEADER h = *f.header();
  for (BYTE& b : f.bytes()) b = rng.next();
  std::memcpy(f.bytes().data(), &h, sizeof(h));
  return f;
}

std::string ParamName(const testing::TestParamInfo<KernelParam>& p) {
  std::string n = Name(std::get<0>(p.param)) + (std::get<1>(p.param) ? "_vector" : "_portable");
  std::replace(n.begin(), n.end(), '-', 'm');
  std::replace(n.begin(), n.end(), '@', '_');
  return n;
}

// Every output pixel is grey; returns its level. Fails the test otherwise.
int Grey(const TestFrame& out, int x, int y) {
  const Bgr c = out.get(x, y);
  EXPECT_TRUE(c.b == c.g && c.g == c.r) << "pixel " << x << "," << y << " is not grey";
  return c.b;
}

void ExpectPaddingZeroAndFourthByte(const TestFrame& out) {
  const std::size_t rowBytes = static_cast<std::size_t>(out.width() * out.bytesPerPixel());
  for (int y = 0; y < out.rows(); ++y) {
    const BYTE* row = out.pixels() + static_cast<std::size_t>(y) * out.stride();
    for (std::size_t i = rowBytes; i < out.stride(); ++i) ASSERT_EQ(row[i], 0) << "padding of row " << y;
    if (out.bytesPerPixel() == 4) {
      for (int x = 0; x < out.width(); ++x) ASSERT_EQ(row[4 * x + 3], 0) << "fourth byte " << x << "," << y;
    }
  }
}

class KernelTest : public testing::TestWithParam<KernelParam> {
 protected:
  KernelTest() : m_path(std::get<1>(GetParam())) {}
  Shape shape() const { return std::get<0>(GetParam()); }

 private:
  PathScope m_path;
};

class EdgeKernel : public KernelTest {};

TEST_P(EdgeKernel, MatchesReferenceSobelOnNoiseAndLeavesSourceAlone) {
  const Shape s = shape();
  // Noise in the padding and fourth bytes too: they must not leak into the result.
  TestFrame src = Noise(s, static_cast<unsigned>(s.width * 131 + s.height * 7 + s.bitCount));
  const std::vector<BYTE> before = src.bytes();
  TestFrame out(s.width, s.height, s.bitCount);
  std::fill(out.bytes().begin() + sizeof(BITMAPINFOHEADER), out.bytes().end(), BYTE{0xA5});

  frame::CEdgeDetector edge;
  edge.Run(src.pixels(), out.pixels(), src.geometry());

  EXPECT_EQ(src.bytes(), before);
  for (int y = 0; y < src.rows(); ++y)
    for (int x = 0; x < src.width(); ++x) ASSERT_EQ(Grey(out, x, y), ReferenceMagnitude(src, x, y)) << x << "," << y;
  ExpectPaddingZeroAndFourthByte(out);
}

TEST_P(EdgeKernel, FlatFrameHasNoEdgesAnywhere) {
  const Shape s = shape();
  for (Bgr colour : {Bgr{0, 0, 0}, Bgr{255, 255, 255}, Bgr{12, 200, 77}}) {
    TestFrame src(s.width, s.height, s.bitCount);
    src.fill([&](int, int) { return colour; });
    TestFrame out(s.width, s.height, s.bitCount);
    std::fill(out.bytes().begin() + sizeof(BITMAPINFOHEADER), out.bytes().end(), BYTE{0xA5});
    frame::CEdgeDetector edge;
    edge.Run(src.pixels(), out.pixels(), src.geometry());
    for (int y = 0; y < src.rows(); ++y)
      for (int x = 0; x < src.width(); ++x) ASSERT_EQ(Grey(out, x, y), 0) << x << "," << y;
    ExpectPaddingZeroAndFourthByte(out);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EdgeKernel, testing::Combine(testing::ValuesIn(kShapes), testing::Bool()), ParamName);

// A vertical step between two flat halves lights exactly the two columns beside it, in every
// row (borders included), at four times the luma step, clamped.
TEST(EdgeKernelStep, VerticalEdgeLightsTheTwoColumnsBesideIt) {
  struct Case {
    int width, height, bitCount, edgeX;
    Bgr left, right;
  };
  const Case cases[] = {
      {33, 9, 24, 16, {20, 20, 20}, {60, 60, 60}},  // step 40: magnitude 160
      {33, 9, 32, 5, {20, 20, 20}, {60, 60, 60}},
      {7, 4, 24, 1, {0, 0, 0}, {255, 255, 255}},      // full step: clamped to 255
      {50, 3, 32, 49, {200, 10, 90}, {20, 150, 30}},  // coloured halves, edge at the last column
  };
  ForBothPaths([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bitCount << " edge " << c.edgeX);
      TestFrame src(c.width, c.height, c.bitCount);
      src.fill([&](int x, int) { return x < c.edgeX ? c.left : c.right; });
      TestFrame out(c.width, c.height, c.bitCount);
      frame::CEdgeDetector edge;
      edge.Run(src.pixels(), out.pixels(), src.geometry());
      const int expected = std::min(255, 4 * std::abs(Luma(c.right) - Luma(c.left)));
      ASSERT_GT(expected, 0);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const bool besideEdge = x == c.edgeX - 1 || x == c.edgeX;
          ASSERT_EQ(Grey(out, x, y), besideEdge ? expected : 0) << x << "," << y;
        }
    }
  });
}

// One detector reused across frames of different sizes keeps giving right answers (its scratch
// rows grow and shrink with the frame).
TEST(EdgeKernelStep, ReusedAcrossSizes) {
  ForBothPaths([&] {
    frame::CEdgeDetector edge;
    for (const Shape& s : {Shape{160, 12, 24}, Shape{7, 5, 32}, Shape{33, 17, 24}}) {
      TestFrame src(s.width, s.height, s.bitCount);
      Lcg rng(static_cast<unsigned>(s.width));
      src.fill([&](int, int) { return Bgr{rng.next(), rng.next(), rng.next()}; });
      TestFrame out(s.width, s.height, s.bitCount);
      edge.Run(src.pixels(), out.pixels(), src.geometry());
      for (int y = 0; y < src.rows(); ++y)
        for (int x = 0; x < src.width(); ++x) ASSERT_EQ(Grey(out, x, y), ReferenceMagnitude(src, x, y)) << Name(s);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Motion detector

constexpr Bgr kRed{0, 0, 255};

// out must be `cur` with exactly the pixels for which marked(x, y) holds painted red; 32-bit
// pixels keep their fourth byte.
template <typename Marked>
void ExpectMarks(const TestFrame& cur, const TestFrame& out, Marked marked) {
  for (int y = 0; y < cur.rows(); ++y)
    for (int x = 0; x < cur.width(); ++x) {
      const Bgr expected = marked(x, y) ? kRed : cur.get(x, y);
      ASSERT_EQ(out.get(x, y), expected) << "pixel " << x << "," << y;
      if (cur.bytesPerPixel() == 4) {
        const TestFrame& c = cur;
        ASSERT_EQ(out.pixels()[static_cast<std::size_t>(y) * out.stride() + static_cast<std::size_t>(4 * x + 3)],
                  c.pixels()[static_cast<std::size_t>(y) * c.stride() + static_cast<std::size_t>(4 * x + 3)]);
      }
    }
}

class MotionKernel : public KernelTest {};

TEST_P(MotionKernel, EqualFramesMarkNothing) {
  const Shape s = shape();
  const TestFrame a = Noise(s, 1);
  TestFrame out(s.width, s.height, s.bitCount);
  frame::CMotionDetector motion;
  for (int i = 0; i < 3; ++i) {
    motion.Run(a.pixels(), out.pixels(), a.geometry());
    ExpectMarks(a, out, [](int, int) { return false; });
  }
}

// A block changed in one channel by more than the threshold is marked exactly; a change of just
// the threshold is not; the reference is always the frame before.
TEST_P(MotionKernel, MarksExactlyTheChangedBlock) {
  const Shape s = shape();
  const TestFrame first = Noise(s, 2);
  const int x0 = s.width / 3, x1 = std::max(x0 + 1, 2 * s.width / 3);
  const int y0 = std::abs(s.height) / 4, y1 = std::max(y0 + 1, 3 * std::abs(s.height) / 4);
  auto inBlock = [&](int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
  auto shifted = [&](const TestFrame& base, int delta, int channel) {
    TestFrame f = base;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        BYTE* p = f.at(x, y) + channel;
        *p = static_cast<BYTE>(*p + delta);  // wraps: the difference is still |delta| or 256 - |delta|
      }
    return f;
  };
  frame::CMotionDetector motion;
  TestFrame out(s.width, s.height, s.bitCount);
  motion.Run(first.pixels(), out.pixels(), first.geometry());
  ExpectMarks(first, out, [](int, int) { return false; });

  // Channel values near 0 or 255 wrap; pick deltas whose wrapped difference is also large/small.
  const TestFrame second = shifted(first, 128, 1);  // green moves by 128 either way
  motion.Run(second.pixels(), out.pixels(), second.geometry());
  ExpectMarks(second, out, inBlock);

  // Against `second` now: the same picture again marks nothing.
  motion.Run(second.pixels(), out.pixels(), second.geometry());
  ExpectMarks(second, out, [](int, int) { return false; });

  // A change of exactly the threshold in blue is not motion; one more than it in red is.
  TestFrame third = second;
  TestFrame fourth = second;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      BYTE* p = third.at(x, y);
      p[0] = static_cast<BYTE>(p[0] < 128 ? p[0] + frame::kMotionThreshold : p[0] - frame::kMotionThreshold);
      BYTE* q = fourth.at(x, y);
      q[2] = static_cast<BYTE>(q[2] < 128 ? q[2] + frame::kMotionThreshold + 1 : q[2] - frame::kMotionThreshold - 1);
    }
  motion.Run(third.pixels(), out.pixels(), third.geometry());
  ExpectMarks(third, out, [](int, int) { return false; });
  motion.Run(second.pixels(), out.pixels(), second.geometry());  // back to `second`: threshold again
  ExpectMarks(second, out, [](int, int) { return false; });
  motion.Run(fourth.pixels(), out.pixels(), fourth.geometry());
  ExpectMarks(fourth, out, inBlock);
}

TEST_P(MotionKernel, LeavesTheSourceAloneAndClearsPadding) {
  const Shape s = shape();
  const TestFrame a = Noise(s, 3), b = Noise(s, 4);
  const std::vector<BYTE> aBefore = a.bytes(), bBefore = b.bytes();
  TestFrame out(s.width, s.height, s.bitCount);
  std::fill(out.bytes().begin() + sizeof(BITMAPINFOHEADER), out.bytes().end(), BYTE{0xA5});
  frame::CMotionDetector motion;
  motion.Run(a.pixels(), out.pixels(), a.geometry());
  motion.Run(b.pixels(), out.pixels(), b.geometry());
  EXPECT_EQ(a.bytes(), aBefore);
  EXPECT_EQ(b.bytes(), bBefore);
  const std::size_t rowBytes = static_cast<std::size_t>(s.width * s.bitCount / 8);
  for (int y = 0; y < out.rows(); ++y)
    for (std::size_t i = rowBytes; i < out.stride(); ++i)
      ASSERT_EQ(out.pixels()[static_cast<std::size_t>(y) * out.stride() + i], 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MotionKernel, testing::Combine(testing::ValuesIn(kShapes), testing::Bool()),
                         ParamName);

// The threshold is 24 levels of 255 in any one channel: a pixel whose channels all move by at
// most 24 stays as captured, one with a channel that moves by 25 turns red, whichever way the
// channel moves. Across a vector-wide row, on both paths and both depths.
TEST(MotionKernelThreshold, TwentyFourLevelsStayTwentyFiveAreMotion) {
  struct Move {
    int channel;
    int delta;
    bool marked;
  };
  const Move moves[] = {{0, 24, false}, {0, -24, false}, {1, 24, false}, {2, -24, false},
                        {0, 25, true},  {1, -25, true},  {2, 25, true},  {2, -25, true}};
  for (int bitCount : {24, 32}) {
    ForBothPaths([&] {
      const int width = 40;
      TestFrame base(width, 2, bitCount);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) base.set(x, y, Bgr{100, 110, 120});
      TestFrame moved = base;
      // Pixel x carries move x % 8: every move lands in vector steps and in the portable tail.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
          const Move& m = moves[x % 8];
          BYTE* p = moved.at(x, y) + m.channel;
          *p = static_cast<BYTE>(*p + m.delta);
        }
      frame::CMotionDetector motion;
      TestFrame out(width, 2, bitCount);
      motion.Run(base.pixels(), out.pixels(), base.geometry());
      motion.Run(moved.pixels(), out.pixels(), moved.geometry());
      SCOPED_TRACE(std::to_string(bitCount) + " bits");
      ExpectMarks(moved, out, [&](int x, int) { return moves[x % 8].marked; });
    });
  }
}

// The vector path runs exactly when the processor has AVX2 (as /proc/cpuinfo lists it) and no
// test has turned it off; turning it off and on again is what lets the tests run both paths.
TEST(KernelPath, VectorPathWhereTheProcessorHasAvx2AndOnlyThen) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool avx2 = false;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    avx2 = (" " + line + " ").find(" avx2 ") != std::string::npos;
    break;
  }
#if !TAVREL_KERNEL_X86
  avx2 = false;
#endif
  EXPECT_EQ(frame::KernelUsesAvx2(), avx2);
  frame::SetKernelAvx2AllowedForTesting(false);
  EXPECT_FALSE(frame::KernelUsesAvx2());
  frame::SetKernelAvx2AllowedForTesting(true);
  EXPECT_EQ(frame::KernelUsesAvx2(), avx2);
}

// What the kernels accept: uncompressed 24- and 32-bit frames with a header of 40 to 1024 bytes,
// sides of 1 to 16384 pixels (bottom-up or top-down) and at most 256 colour-table entries; they
// leave every other frame alone.
TEST(DibRowsGeometry, AcceptsExactlyTheFramesTheKernelsCanRead) {
  struct Case {
    const char* name;
    DWORD size;
    LONG width;
    LONG height;
    WORD bitCount;
    DWORD compression;
    DWORD clrUsed;
    bool accepted;
  };
  const Case cases[] = {
      {"plain 24-bit", 40, 160, 120, 24, BI_RGB, 0, true},
      {"plain 32-bit top-down", 40, 160, -120, 32, BI_RGB, 0, true},
      {"largest header", 1024, 8, 8, 24, BI_RGB, 0, true},
      {"header one byte over", 1025, 8, 8, 24, BI_RGB, 0, false},
      {"header one byte short", 39, 8, 8, 24, BI_RGB, 0, false},
      {"bit fields", 40, 8, 8, 32, BI_BITFIELDS, 0, false},
      {"16-bit", 40, 8, 8, 16, BI_RGB, 0, false},
      {"8-bit", 40, 8, 8, 8, BI_RGB, 0, false},
      {"widest", 40, 16384, 1, 24, BI_RGB, 0, true},
      {"one pixel too wide", 40, 16385, 1, 24, BI_RGB, 0, false},
      {"tallest bottom-up", 40, 1, 16384, 32, BI_RGB, 0, true},
      {"one row too tall bottom-up", 40, 1, 16385, 32, BI_RGB, 0, false},
      {"tallest top-down", 40, 1, -16384, 32, BI_RGB, 0, true},
      {"one row too tall top-down", 40, 1, -16385, 32, BI_RGB, 0, false},
      {"no width", 40, 0, 8, 24, BI_RGB, 0, false},
      {"negative width", 40, -8, 8, 24, BI_RGB, 0, false},
      {"no rows", 40, 8, 0, 24, BI_RGB, 0, false},
      {"full colour table", 40, 8, 8, 24, BI_RGB, 256, true},
      {"colour table one too long", 40, 8, 8, 24, BI_RGB, 257, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BITMAPINFOHEADER h{};
    h.biSize = c.size;
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biPlanes = 1;
    h.biBitCount = c.bitCount;
    h.biCompression = c.compression;
    h.biClrUsed = c.clrUsed;
    frame::DibRows rows;
    ASSERT_EQ(frame::GetDibRows(h, &rows), c.accepted);
    if (!c.accepted) continue;
    const std::size_t rowBytes = (static_cast<std::size_t>(c.width) * c.bitCount / 8 + 3) / 4 * 4;
    EXPECT_EQ(rows.pixelOffset, c.size + 4u * c.clrUsed);
    EXPECT_EQ(rows.width, c.width);
    EXPECT_EQ(rows.rows, std::abs(c.height));
    EXPECT_EQ(rows.stride, rowBytes);
    EXPECT_EQ(rows.bytesPerPixel, c.bitCount / 8);
  }
}

// After Reset, or when the size or depth changes, the first frame only becomes the reference.
TEST(MotionKernelRestart, ResetSizeOrDepthChangeStartsAfresh) {
  struct Step {
    Shape shape;
    unsigned seed;
    bool resetBefore;
    bool expectMarks;  // whether any pixel must be marked (two different noise frames: nearly all)
  };
  const Step steps[] = {
      {{33, 17, 24}, 1, false, false},  // first frame ever
      {{33, 17, 24}, 2, false, true},   // different picture, same shape
      {{33, 17, 24}, 3, true, false},   // after Reset
      {{34, 17, 24}, 4, false, false},  // width changed
      {{34, 18, 24}, 5, false, false},  // height changed
      {{34, 18, 32}, 6, false, false},  // depth changed
      {{34, 18, 32}, 7, false, true},
  };
  ForBothPaths([&] {
    frame::CMotionDetector motion;
    for (const Step& st : steps) {
      SCOPED_TRACE(Name(st.shape) + " seed " + std::to_string(st.seed));
      if (st.resetBefore) motion.Reset();
      const TestFrame f = Noise(st.shape, st.seed);
      TestFrame out(st.shape.width, st.shape.height, st.shape.bitCount);
      motion.Run(f.pixels(), out.pixels(), f.geometry());
      EXPECT_TRUE(motion.HasPrevious());
      int marked = 0;
      for (int y = 0; y < f.rows(); ++y)
        for (int x = 0; x < f.width(); ++x) marked += out.get(x, y) == kRed && !(f.get(x, y) == kRed);
      if (st.expectMarks)
        EXPECT_GT(marked, f.width() * f.rows() / 2);
      else
        ExpectMarks(f, out, [](int, int) { return false; });
    }
  });
}

}  // namespace
