#include "scene/height_field.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// The fixed camera: 1000 units in front of the surface's centre and 50 below it, looking along
// the negative z axis.
constexpr GLdouble kCameraPosition[3] = {0.0, -50.0, 1000.0};
constexpr GLdouble kCameraDirection[3] = {0.0, 0.0, -10.0};
constexpr GLdouble kCameraUp[3] = {0.0, 1.0, 0.0};
constexpr GLdouble kFieldOfView = 50.0;  // vertical, in degrees
constexpr GLdouble kNearPlane = 10.0;
constexpr GLdouble kFarPlane = 1700.0;

constexpr GLfloat kMaterialSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat kMaterialShininess = 100.0f;
constexpr GLfloat kLightPosition[4] = {0.0f, 400.0f, 0.0f, 1.0f};  // positional, in eye coordinates
constexpr GLfloat kLightAmbient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
constexpr GLfloat kModelAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};

constexpr int kGridStep = 8;              // pixels between vertices, in both directions
constexpr GLfloat kColourScale = 0.125f;  // per byte value; OpenGL clamps the result to 1

constexpr const char* kGettingDataLine = "\nGetting data...\n";

// One corner of a quad of a 24-bit frame: the colour, then the position of the pixel at
// (column x, row y).
//
// Corners of the last row or column of quads can lie beyond the frame (row H or more, column
// W or more: every frame whose sides are multiples of 8). Such a corner is moved onto the
// frame's last row or column, and the vertex is made from the pixel there, position included, so
// that no byte outside the frame is ever read and every vertex stands on the sample it shows.
// The last quads of such a frame are then 7 pixels wide or high instead of 8, and the surface
// ends exactly at the frame's edge.
void Corner(const BYTE* rows, std::int64_t width, std::int64_t height, std::int64_t x, std::int64_t y) {
  x = std::min(x, width - 1);
  y = std::min(y, height - 1);
  // Rows are taken as 3 x W bytes apart: they are not assumed to be padded to 4 bytes.
  const BYTE* pixel =
      rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(3 * width) + static_cast<std::size_t>(x) * 3;
  // The bytes in their stored order: for the usual blue-green-red layout the blue byte is both
  // the height and the red component.
  glColor3f(pixel[0] * kColourScale, pixel[1] * kColourScale, pixel[2] * kColourScale);
  glVertex3f(static_cast<GLfloat>(x - width / 2), static_cast<GLfloat>(y - height / 2), static_cast<GLfloat>(pixel[0]));
}

}  // namespace

BOOL InitScene() {
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  glShadeModel(GL_SMOOTH);

  // Face culling stays off. Seen from the camera the quads wind clockwise (see DrawHeightField),
  // so they are back faces under the default counter-clockwise front face, and culling back
  // faces would leave the window nearly black. With culling off both sides are drawn; one-sided
  // lighting lights them all with the front material set below, and the corners keep the order
  // in which they are listed.

  glMaterialfv(GL_FRONT, GL_SPECULAR, kMaterialSpecular);
  glMaterialf(GL_FRONT, GL_SHININESS, kMaterialShininess);

  // The light is placed while the model-view matrix is the identity: it sits 400 units above
  // the eye and moves with it.
  glEnable(GL_LIGHTING);
  glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
  glLightfv(GL_LIGHT0, GL_AMBIENT, kLightAmbient);
  glEnable(GL_LIGHT0);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kModelAmbient);

  // The current colour drives the front ambient and diffuse material.
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);

  // Additive blending; DrawHeightField turns it off again, so only the first frame is blended.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  return TRUE;
}

void ResizeScene(int width, int height) {
  if (height == 0) height = 1;  // no division by zero in the aspect ratio
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(kFieldOfView, static_cast<GLdouble>(width) / static_cast<GLdouble>(height), kNearPlane, kFarPlane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

BOOL DrawHeightField(const BITMAPINFOHEADER* frame) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(kCameraPosition[0], kCameraPosition[1], kCameraPosition[2], kCameraPosition[0] + kCameraDirection[0],
            kCameraPosition[1] + kCameraDirection[1], kCameraPosition[2] + kCameraDirection[2], kCameraUp[0],
            kCameraUp[1], kCameraUp[2]);

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_QUADS);
  std::fputs(kGettingDataLine, stdout);
  std::fflush(stdout);

  // Only 24-bit frames give a surface; 32-bit frames and every other depth draw nothing.
  if (frame != nullptr && frame->biBitCount == 24) {
    const std::int64_t width = frame->biWidth;
    const std::int64_t height = frame->biHeight;
    const BYTE* rows = reinterpret_cast<const BYTE*>(frame) + frame->biSize;
    // One quad per 8 x 8 cell. Its corners, in this order: (c, r), (c, r + 8), (c + 8, r + 8),
    // (c + 8, r); no normal is given, so every vertex has the default normal (0, 0, 1), towards
    // the camera. A frame with a height of 1 or less (top-down frames included) or a width of
    // 1 or less gives no quad.
    for (std::int64_t r = 0; r < height - 1; r += kGridStep) {
      for (std::int64_t c = 0; c < width - 1; c += kGridStep) {
        Corner(rows, width, height, c, r);
        Corner(rows, width, height, c, r + kGridStep);
        Corner(rows, width, height, c + kGridStep, r + kGridStep);
        Corner(rows, width, height, c + kGridStep, r);
      }
    }
  }

  glEnd();
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  return TRUE;
}
