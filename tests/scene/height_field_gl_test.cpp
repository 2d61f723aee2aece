// The height field drawn by Mesa in the scene window's context: the vertices handed to OpenGL
// (feedback mode), the projection, the pixels of the back buffer.
#include "gl_test_support.h"
#include "scene/height_field.h"
#include "scene/scene_window.h"
#include "scene_test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using scene_test::BackBuffer;
using scene_test::Frame;
using scene_test::Quad;

namespace {

constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;

// One scene window for the whole suite; every test starts from the state of a fresh opening.
class HeightFieldGl : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!scene_test::PixelFormatAvailable()) return;
    scene_test::BoxRecorder recorder;
    opened_ = OpenSceneWindow("Name of Project", kClientWidth, kClientHeight, 16, false) != FALSE;
    EXPECT_TRUE(opened_) << testing::PrintToString(recorder.Texts());
  }
  static void TearDownTestSuite() {
    if (opened_) CloseSceneWindow();
    opened_ = false;
  }
  void SetUp() override {
    SKIP_WITHOUT_OPENGL();
    ASSERT_TRUE(opened_);
    ResizeScene(kClientWidth, kClientHeight);
    InitScene();
  }

  static bool opened_;
};
bool HeightFieldGl::opened_ = false;

// The corner grid of a frame: the columns and the rows its vertices stand on. The quads are the
// cells between neighbouring grid lines, row by row from the bottom, and each quad's corners come
// as (c, r), (c, r + 1), (c + 1, r + 1), (c + 1, r) in grid steps.
struct Grid {
  int width;
  int height;
  std::vector<int> columns;
  std::vector<int> rows;
};

// Every stored first byte is 3 x + 11 y (so each vertex's height tells which pixel it came
// from); the other two bytes are 0.
void FillPositionCoded(Frame& frame) {
  frame.fill([](int x, int row) { return std::vector<BYTE>{BYTE(3 * x + 11 * row), 0, 0}; });
}

TEST_F(HeightFieldGl, QuadsStandOnEveryEighthPixelAndEndOnTheFramesLastRowAndColumn) {
  const Grid grids[] = {
      {17, 17, {0, 8, 16}, {0, 8, 16}},  // corners exactly on the last row and column
      {16, 16, {0, 8, 15}, {0, 8, 15}},  // sides of multiples of 8: the last corners move onto 15
      {20, 9, {0, 8, 16, 19}, {0, 8}},
      {9, 2, {0, 8}, {0, 1}},
      {1, 10, {}, {}},  // one column: no quad
      {10, 1, {}, {}},  // one row: no quad
  };
  for (const Grid& grid : grids) {
    SCOPED_TRACE(std::to_string(grid.width) + "x" + std::to_string(grid.height));
    Frame frame(grid.width, grid.height);
    FillPositionCoded(frame);
    const std::vector<Quad> quads = scene_test::DrawnQuads(frame.header());
    const std::size_t cells = grid.columns.empty() ? 0 : (grid.columns.size() - 1) * (grid.rows.size() - 1);
    ASSERT_EQ(quads.size(), cells);
    std::size_t q = 0;
    for (std::size_t j = 0; j + 1 < grid.rows.size(); ++j) {
      for (std::size_t i = 0; i + 1 < grid.columns.size(); ++i, ++q) {
        const int c0 = grid.columns[i], c1 = grid.columns[i + 1], r0 = grid.rows[j], r1 = grid.rows[j + 1];
        const int corners[4][2] = {{c0, r0}, {c0, r1}, {c1, r1}, {c1, r0}};
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE("quad " + std::to_string(q) + " corner " + std::to_string(k));
          const auto [x, y] = corners[k];
          const scene_test::Vertex& v = quads[q][static_cast<std::size_t>(k)];
          EXPECT_NEAR(v.x, x - grid.width / 2, 0.05);
          EXPECT_NEAR(v.y, y - grid.height / 2, 0.05);
          EXPECT_NEAR(v.z, 3 * x + 11 * y, 0.05);
        }
      }
    }
  }
}

TEST_F(HeightFieldGl, FirstQuadOfASeventeenPixelFrameStartsAtMinusEight) {
  Frame frame(17, 17);
  FillPositionCoded(frame);
  const std::vector<Quad> quads = scene_test::DrawnQuads(frame.header());
  ASSERT_EQ(quads.size(), 4u);
  EXPECT_NEAR(quads[0][0].x, -8.0, 0.05);
  EXPECT_NEAR(quads[0][0].y, -8.0, 0.05);
  EXPECT_NEAR(quads[0][0].z, 0.0, 0.05);
  // Seen from the camera the corners run clockwise (negative area in window coordinates).
  for (const Quad& quad : quads) {
    double area = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& a = quad[k];
      const auto& b = quad[(k + 1) % 4];
      area += a.x * b.y - b.x * a.y;
    }
    EXPECT_LT(area, 0);
  }
}

// Colour: the stored bytes in their stored order times 0.125, clamped to 1; height: the first
// stored byte.
TEST_F(HeightFieldGl, VertexColourIsTheStoredBytesScaledAndClampedAndHeightTheFirstByte) {
  Frame frame(17, 17);
  frame.fill([](int, int) { return std::vector<BYTE>{4, 2, 1}; });
  frame.set(0, 0, 200, 0, 0);
  const std::vector<Quad> quads = scene_test::DrawnQuads(frame.header());
  ASSERT_EQ(quads.size(), 4u);
  const scene_test::Vertex& first = quads[0][0];
  EXPECT_NEAR(first.z, 200.0, 0.05);
  EXPECT_FLOAT_EQ(first.r, 1.0f);  // 200 x 0.125 = 25, clamped
  EXPECT_FLOAT_EQ(first.g, 0.0f);
  EXPECT_FLOAT_EQ(first.b, 0.0f);
  const scene_test::Vertex& other = quads[3][2];
  EXPECT_NEAR(other.z, 4.0, 0.05);
  EXPECT_NEAR(other.r, 0.5f, 1e-3);
  EXPECT_NEAR(other.g, 0.25f, 1e-3);
  EXPECT_NEAR(other.b, 0.125f, 1e-3);
}

TEST_F(HeightFieldGl, OnlyTwentyFourBitFramesGiveASurfaceAndEveryDrawWritesTheLine) {
  struct Case {
    int bitCount;
    bool surface;
  };
  for (const Case c : {Case{24, true}, Case{32, false}, Case{16, false}, Case{8, false}}) {
    SCOPED_TRACE(c.bitCount);
    Frame frame(64, 48, c.bitCount);
    if (c.bitCount >= 24) frame.fill([](int, int) { return std::vector<BYTE>{200, 200, 200}; });
    testing::internal::CaptureStdout();
    const std::size_t quads = scene_test::DrawnQuads(frame.header()).size();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nGetting data...\n");
    EXPECT_EQ(quads, c.surface ? 8u * 6u : 0u);
  }
}

// A 32-bit frame after a visible one: the window is cleared to black and nothing is drawn.
TEST_F(HeightFieldGl, ThirtyTwoBitFrameClearsToBlack) {
  Frame visible(320, 240);
  visible.fill([](int x, int) { return std::vector<BYTE>{BYTE(x * 255 / 319), BYTE(x * 255 / 319), BYTE(x * 255 / 319)}; });
  DrawHeightField(visible.header());
  ASSERT_FALSE(BackBuffer().allBlack());
  Frame wide(320, 240, 32);
  wide.fill([](int, int) { return std::vector<BYTE>{255, 255, 255}; });
  DrawHeightField(wide.header());
  EXPECT_TRUE(BackBuffer().allBlack());
}

// The projection: a 50-degree vertical field of view with the client area's aspect ratio, near
// plane 10, far plane 1700; a height of 0 is taken as 1.
TEST_F(HeightFieldGl, ProjectionUsesTheClientAspectAndTakesHeightZeroAsOne) {
  struct Case {
    int width, height;
    double aspect;
    int viewportHeight;
  };
  const Case cases[] = {{640, 480, 640.0 / 480.0, 480}, {640, 0, 640.0, 1}, {300, 600, 0.5, 600}, {1, 1, 1.0, 1}};
  const double f = 1.0 / std::tan(25.0 * std::numbers::pi / 180.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ResizeScene(c.width, c.height);
    GLdouble p[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    // OpenGL keeps its matrices in single precision.
    EXPECT_NEAR(p[0], f / c.aspect, 1e-6 * f / c.aspect);
    EXPECT_NEAR(p[5], f, 1e-6 * f);
    EXPECT_NEAR(p[10], (1700.0 + 10.0) / (10.0 - 1700.0), 1e-6);
    EXPECT_NEAR(p[14], 2.0 * 1700.0 * 10.0 / (10.0 - 1700.0), 1e-5);
    EXPECT_EQ(p[11], -1.0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.viewportHeight);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
  }
}

// A grey ramp (black on the left, white on the right) becomes a visible surface in the middle
// of the window; the corners of the window stay black.
TEST_F(HeightFieldGl, RealFrameRendersASurfaceInTheMiddleAndLeavesTheCornersBlack) {
  Frame ramp(320, 240);
  ramp.fill([](int x, int) {
    const BYTE v = BYTE(x * 255 / 319);
    return std::vector<BYTE>{v, v, v};
  });
  DrawHeightField(ramp.header());
  const BackBuffer pixels;
  ASSERT_EQ(pixels.width(), kClientWidth);
  ASSERT_EQ(pixels.height(), kClientHeight);
  EXPECT_GT(pixels.at(kClientWidth / 2, kClientHeight / 2).sum(), 3 * 128);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kClientWidth - 1, 0}, std::pair{0, kClientHeight - 1},
                             std::pair{kClientWidth - 1, kClientHeight - 1}}) {
    EXPECT_EQ(pixels.at(x, y).sum(), 0) << "corner " << x << "," << y;
  }
}

// The light sits above the camera: on a flat, uniformly dark-grey frame the upper part of the
// surface is lit more brightly (diffuse and specular) than the lower part, and no part is black.
TEST_F(HeightFieldGl, SurfaceIsLitFromAbove) {
  Frame flat(320, 240);
  flat.fill([](int, int) { return std::vector<BYTE>{2, 2, 2}; });  // colour 0.25 grey, height 2
  DrawHeightField(flat.header());
  const BackBuffer pixels;
  // Find the surface's lowest and highest rows in the middle column.
  int bottom = -1, top = -1;
  for (int y = 0; y < pixels.height(); ++y) {
    if (pixels.at(kClientWidth / 2, y).sum() > 0) {
      if (bottom < 0) bottom = y;
      top = y;
    }
  }
  ASSERT_GE(bottom, 0) << "no surface in the middle column";
  ASSERT_GT(top - bottom, 100) << "a 240-row frame 1000 units away covers about a quarter of the height";
  const scene_test::Rgb low = pixels.at(kClientWidth / 2, bottom + 5);
  const scene_test::Rgb high = pixels.at(kClientWidth / 2, top - 5);
  EXPECT_GT(low.sum(), 3 * 40) << "the lower part is not lit";
  EXPECT_GT(high.sum(), low.sum() + 3 * 40) << "the upper part, nearer the light, is not brighter";
  EXPECT_EQ(low.r, low.b);  // grey stays grey: white light on a grey material
}

// Blending is on after InitScene (additive) and off after the first drawn frame.
TEST_F(HeightFieldGl, OnlyTheFirstFrameIsBlended) {
  GLint source = 0, destination = 0;
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(source, GL_SRC_ALPHA);
  EXPECT_EQ(destination, GL_ONE);
  Frame frame(17, 17);
  DrawHeightField(frame.header());
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

}  // namespace
