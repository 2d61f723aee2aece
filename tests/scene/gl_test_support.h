// Helpers of the tests that draw with real OpenGL (Mesa) under an X server: whether the
// platform offers a pixel format at all, the vertices a draw hands to OpenGL (through OpenGL's
// feedback mode), the pixels of the back buffer, and what the scene window shows on screen.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/gl/gl_bridge.h"
#include "platform/gl/gl_context.h"
#include "platform/window/window_service.h"
#include "scene/height_field.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace scene_test {

// LeakSanitizer reports at exit, after Mesa has unloaded its driver, when the driver's own
// allocations can no longer be named; keeping the loaded driver (and the compiler it brings)
// resident until exit lets the report name them, so that tests/lsan.supp can match them.
inline void KeepGlDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const char* name = info->dlpi_name;
        if (name != nullptr &&
            (std::strstr(name, "_dri.so") || std::strstr(name, "libLLVM") || std::strstr(name, "libgallium")))
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// Whether a window on this platform can get a pixel format (asked once, on a window of its own).
inline bool PixelFormatAvailable() {
  static const bool available = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "GlProbe";
    RegisterClass(&wc);
    HWND hwnd =
        CreateWindowEx(0, "GlProbe", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    const bool ok = ChoosePixelFormat(dc, &pfd) != 0;
    if (ok) KeepGlDriverLoaded();  // the probe has loaded it
    ReleaseDC(hwnd, dc);
    DestroyWindow(hwnd);
    UnregisterClass("GlProbe", nullptr);
    return ok;
  }();
  return available;
}

#define SKIP_WITHOUT_OPENGL()                                                                          \
  do {                                                                                                 \
    if (!scene_test::PixelFormatAvailable())                                                           \
      GTEST_SKIP() << "this platform offers no OpenGL pixel format (run scripts/test-gl: Xvfb + xcb)"; \
  } while (0)

// One vertex as OpenGL received it: the position in object coordinates (window coordinates
// from feedback mode, projected back through the matrices and viewport of the draw) and the
// colour after OpenGL's clamping.
struct Vertex {
  double x, y, z;
  float r, g, b;
};
using Quad = std::array<Vertex, 4>;

// Draws `frame` with DrawHeightField in feedback mode, lighting off for the draw so that the
// vertex colours come back as given (clamped to [0, 1]), and answers the quads in the order
// drawn, each with its corners in the order given. Mesa's feedback reports a quad (a, b, c, d)
// either as one polygon of four corners or as the triangles (a, b, d) and (b, c, d); both are put
// back together here.
inline std::vector<Quad> DrawnQuads(const BITMAPINFOHEADER* frame) {
  std::vector<GLfloat> buffer(1 << 20);
  glDisable(GL_LIGHTING);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  glRenderMode(GL_FEEDBACK);
  DrawHeightField(frame);
  const GLint used = glRenderMode(GL_RENDER);
  glEnable(GL_LIGHTING);
  EXPECT_GE(used, 0) << "the feedback buffer overflowed";

  GLdouble model[16];
  GLdouble projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);

  std::vector<std::vector<Vertex>> polygons;
  for (GLint i = 0; i < used;) {
    const auto token = static_cast<GLint>(buffer[static_cast<std::size_t>(i++)]);
    if (token != GL_POLYGON_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
    const auto count = static_cast<int>(buffer[static_cast<std::size_t>(i++)]);
    std::vector<Vertex> polygon;
    for (int k = 0; k < count; ++k, i += 7) {
      const GLfloat* v = &buffer[static_cast<std::size_t>(i)];
      Vertex vertex{};
      gluUnProject(v[0], v[1], v[2], model, projection, viewport, &vertex.x, &vertex.y, &vertex.z);
      vertex.r = v[3];
      vertex.g = v[4];
      vertex.b = v[5];
      polygon.push_back(vertex);
    }
    polygons.push_back(polygon);
  }

  auto same = [](const Vertex& a, const Vertex& b) {
    return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3 && std::abs(a.z - b.z) < 1e-3;
  };
  std::vector<Quad> quads;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const auto& p = polygons[i];
    if (p.size() == 4) {
      quads.push_back({p[0], p[1], p[2], p[3]});
    } else if (p.size() == 3 && i + 1 < polygons.size() && polygons[i + 1].size() == 3 &&
               same(p[1], polygons[i + 1][0]) && same(p[2], polygons[i + 1][2])) {
      quads.push_back({p[0], p[1], polygons[i + 1][1], p[2]});
      ++i;
    } else {
      ADD_FAILURE() << "polygon " << i << " with " << p.size() << " corners is not part of a quad";
      break;
    }
  }
  return quads;
}

struct Rgb {
  int r, g, b;
  int sum() const { return r + g + b; }
};

// The colour buffer being drawn (the back buffer), rows bottom-up as OpenGL has them.
class BackBuffer {
 public:
  BackBuffer() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    m_width = viewport[2];
    m_height = viewport[3];
    m_pixels.resize(static_cast<std::size_t>(m_width * m_height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
  }
  // (x, y) with y counted from the bottom.
  Rgb at(int x, int y) const {
    const BYTE* p = &m_pixels[static_cast<std::size_t>(y * m_width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int width() const { return m_width; }
  int height() const { return m_height; }
  bool allBlack() const {
    for (std::size_t i = 0; i < m_pixels.size(); i += 4)
      if (m_pixels[i] || m_pixels[i + 1] || m_pixels[i + 2]) return false;
    return true;
  }

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<BYTE> m_pixels;
};

// Waits until the window's OpenGL surface is on screen (exposed), pumping messages.
inline bool WaitExposed(HWND hwnd, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    QWindow* surface = platform::gl::SurfaceForWindow(hwnd);
    if (surface != nullptr && surface->isExposed()) return true;
    if (timer.elapsed() > timeoutMs) return false;
    platform::window::PumpMessages(10);
  }
}

// What the window's OpenGL surface shows on screen now (read back from the X server).
inline QImage OnScreen(HWND hwnd) {
  platform::window::PumpMessages(0);
  QWindow* surface = platform::gl::SurfaceForWindow(hwnd);
  if (surface == nullptr || QGuiApplication::primaryScreen() == nullptr) return {};
  glFinish();
  return QGuiApplication::primaryScreen()->grabWindow(surface->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of the image are not black.
inline int LitPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) ++count;
  return count;
}

}  // namespace scene_test
