// The height field drawn by Mesa in the scene window's context: the vertices handed to OpenGL
// (feedback mode), the projection, the camera and the lighting, the pixels of the back buffer.
#include "gl_test_support.h"
#include "scene/height_field.h"
#include "scene/scene_window.h"
#include "scene_test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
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
    m_opened = OpenSceneWindow("Name of Project", kClientWidth, kClientHeight, 16, false) != FALSE;
    EXPECT_TRUE(m_opened) << testing::PrintToString(recorder.Texts());
  }
  static void TearDownTestSuite() {
    if (m_opened) CloseSceneWindow();
    m_opened = false;
  }
  void SetUp() override {
    SKIP_WITHOUT_OPENGL();
    ASSERT_TRUE(m_opened);
    ResizeScene(kClientWidth, kClientHeight);
    InitScene();
  }

  static bool m_opened;
};
bool HeightFieldGl::m_opened = false;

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
  visible.fill([](int x, int) {
    return std::vector<BYTE>{BYTE(x * 255 / 319), BYTE(x * 255 / 319), BYTE(x * 255 / 319)};
  });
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

// ---------------------------------------------------------------------------------------------
// The camera and the light, against values computed here from the scene's fixed constants: the
// camera at (0, -50, 1000) looking along (0, 0, -10) with (0, 1, 0) up, a 50-degree vertical field
// of view, near 10 and far 1700; light 0 at (0, 400, 0) in eye coordinates with ambient 0.3 and
// OpenGL's default diffuse and specular 1; light-model ambient 0.2; material specular 1 with
// shininess 100, ambient and diffuse from the vertex colour.

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalised(Vec3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

constexpr Vec3 kEye{0, -50, 1000};
constexpr Vec3 kDirection{0, 0, -10};
constexpr Vec3 kUp{0, 1, 0};
constexpr double kFieldOfViewY = 50.0;
constexpr Vec3 kLightInEye{0, 400, 0};
constexpr double kLightAmbient = 0.3;
constexpr double kModelAmbient = 0.2;
constexpr double kShininess = 100.0;
constexpr double kColourScale = 0.125;

// The camera's axes in world coordinates: s to the right, u up, f forwards.
struct Camera {
  Vec3 f = Normalised(kDirection);
  Vec3 s = Normalised(Cross(f, kUp));
  Vec3 u = Cross(s, f);
  Vec3 ToEye(Vec3 world) const {
    const Vec3 d = world - kEye;
    return {Dot(s, d), Dot(u, d), -Dot(f, d)};
  }
};

// The viewing transformation, column-major as OpenGL keeps it.
std::array<double, 16> ExpectedModelView() {
  const Camera c;
  return {c.s.x, c.u.x, -c.f.x, 0, c.s.y,           c.u.y,           -c.f.y,         0,
          c.s.z, c.u.z, -c.f.z, 0, -Dot(c.s, kEye), -Dot(c.u, kEye), Dot(c.f, kEye), 1};
}

double FocalY() { return 1.0 / std::tan(kFieldOfViewY / 2.0 * std::numbers::pi / 180.0); }

// Where a world point lands in the client area (x from the left, y from the bottom, in pixels).
std::pair<double, double> ToWindow(Vec3 world) {
  const Vec3 e = Camera().ToEye(world);
  const double aspect = double(kClientWidth) / kClientHeight;
  const double ndcX = FocalY() / aspect * e.x / -e.z;
  const double ndcY = FocalY() * e.y / -e.z;
  return {(ndcX + 1) / 2 * kClientWidth, (ndcY + 1) / 2 * kClientHeight};
}

// The point of the plane z = planeZ seen through the centre of pixel (px, py).
Vec3 SeenOnPlane(int px, int py, double planeZ) {
  const Camera c;
  const double aspect = double(kClientWidth) / kClientHeight;
  const double ndcX = (px + 0.5) / kClientWidth * 2 - 1;
  const double ndcY = (py + 0.5) / kClientHeight * 2 - 1;
  const Vec3 ray = (ndcX * aspect / FocalY()) * c.s + (ndcY / FocalY()) * c.u + c.f;
  return kEye + ((planeZ - kEye.z) / ray.z) * ray;
}

// One channel of the fixed-function lighting of a vertex at `world` with material colour
// `colour` (ambient and diffuse) and the default normal (0, 0, 1): emission 0, light-model
// ambient, then light 0's ambient, diffuse and specular (infinite viewer, no attenuation).
double Lit(double colour, Vec3 world) {
  const Camera c;
  const Vec3 normal{c.s.z, c.u.z, -c.f.z};  // (0, 0, 1) turned by the camera's rotation
  const Vec3 toLight = Normalised(kLightInEye - c.ToEye(world));
  const double nl = Dot(normal, toLight);
  const Vec3 half = Normalised(toLight + Vec3{0, 0, 1});
  const double specular = nl > 0 ? std::pow(std::max(Dot(normal, half), 0.0), kShininess) : 0.0;
  return std::min(1.0, colour * kModelAmbient + colour * kLightAmbient + colour * std::max(nl, 0.0) + specular);
}

TEST_F(HeightFieldGl, ModelViewIsTheFixedCamera) {
  Frame frame(17, 17);
  DrawHeightField(frame.header());
  GLdouble m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  const std::array<double, 16> expected = ExpectedModelView();
  for (int i = 0; i < 16; ++i) {
    // OpenGL keeps its matrices in single precision: the translation (up to 1000) to about 1e-4.
    EXPECT_NEAR(m[i], expected[static_cast<std::size_t>(i)], 1e-3) << "element " << i << " (column-major)";
  }
}

// A tall red block in the upper right of a flat black frame (stored rows counted from the
// bottom) is drawn in the upper right of the window, where the camera puts its top.
TEST_F(HeightFieldGl, TallBlockLandsWhereTheCameraPutsIt) {
  Frame frame(320, 240);
  // Columns 224..271 and rows 160..207: its flat top spans vertex columns 224..264 and rows
  // 160..200, centred on (244, 180), at height 255.
  frame.fill([](int x, int row) {
    const bool block = x >= 224 && x < 272 && row >= 160 && row < 208;
    return block ? std::vector<BYTE>{255, 0, 0} : std::vector<BYTE>{0, 0, 0};
  });
  DrawHeightField(frame.header());
  const BackBuffer pixels;
  double sumX = 0, sumY = 0;
  int count = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) {
      const scene_test::Rgb p = pixels.at(x, y);
      if (p.r - std::max(p.g, p.b) > 60) {  // red, not the grey specular light on the black
        sumX += x;
        sumY += y;
        ++count;
      }
    }
  ASSERT_GT(count, 200) << "no red block drawn";
  const double cx = sumX / count, cy = sumY / count;
  EXPECT_GT(cx, kClientWidth / 2.0) << "the block is not in the right half";
  EXPECT_GT(cy, kClientHeight / 2.0) << "the block is not in the upper half";
  // The top's centre, 745 units in front of the eye, is red, and the red pixels gather around
  // it: their centre lies a few pixels towards the window's centre, because the sloped sides
  // of the block are lower than its top.
  const auto [ex, ey] = ToWindow({244.0 - 160, 180.0 - 120, 255});
  const scene_test::Rgb top = pixels.at(static_cast<int>(ex), static_cast<int>(ey));
  EXPECT_GT(top.r - std::max(top.g, top.b), 60) << "the top's centre is not red at " << ex << "," << ey;
  EXPECT_NEAR(cx, ex, 12.0);
  EXPECT_NEAR(cy, ey, 12.0);
}

// A flat frame whose green alternates between vertex columns: every sampled pixel has the colour
// that smooth shading of the lit vertices gives, computed from the light and material constants.
TEST_F(HeightFieldGl, PixelsHaveTheLitAndSmoothlyShadedColour) {
  // Stored bytes (2, green, 1): height 2, red 0.25, blue 0.125; green 0.25 on even vertex
  // columns (0, 16, 32, ...) and 0 on odd ones, so that a quad's middle shows the mean.
  auto greenByte = [](int column) { return (column / 8) % 2 == 0 ? 2 : 0; };
  Frame frame(320, 240);
  frame.fill([&](int x, int) { return std::vector<BYTE>{2, BYTE(greenByte(x)), 1}; });
  DrawHeightField(frame.header());
  const BackBuffer pixels;
  GLint redBits = 0;
  glGetIntegerv(GL_RED_BITS, &redBits);
  // Mesa's software rasteriser comes within half a level; two more allow for another
  // rasteriser's rounding, and a shallower colour buffer for its own steps.
  const double tolerance = 2.0 + 255.0 / (1 << std::min(redBits, 8));

  int checked = 0;
  for (int row : {40, 84, 120, 164, 200}) {
    for (int column : {64, 68, 100, 136, 140, 180, 212, 236, 260}) {
      SCOPED_TRACE(testing::Message() << "frame column " << column << ", row " << row);
      const auto [wx, wy] = ToWindow({column - 160.0, row - 120.0, 2});
      const int px = static_cast<int>(std::floor(wx)), py = static_cast<int>(std::floor(wy));
      const Vec3 seen = SeenOnPlane(px, py, 2);
      // The material colour between the two vertex columns around the seen point.
      const double u = seen.x + 160;
      const int c0 = static_cast<int>(std::floor(u / 8)) * 8;
      const double t = (u - c0) / 8;
      const double green = kColourScale * ((1 - t) * greenByte(c0) + t * greenByte(c0 + 8));
      const scene_test::Rgb p = pixels.at(px, py);
      EXPECT_NEAR(p.r, 255 * Lit(2 * kColourScale, seen), tolerance);
      EXPECT_NEAR(p.g, 255 * Lit(green, seen), tolerance);
      EXPECT_NEAR(p.b, 255 * Lit(1 * kColourScale, seen), tolerance);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 45);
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
