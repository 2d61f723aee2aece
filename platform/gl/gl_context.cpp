// Pixel formats, rendering contexts and buffer swaps over Qt's OpenGL windows and contexts.
//
// A window given a pixel format gets a Binding: the QWindow of surface type OpenGL that covers
// its client area (inside a window container, set as the window's client content) and the format
// index. Contexts are QOpenGLContexts behind never-reused HGLRC values. Everything here lives
// on the user-interface thread; the contexts are deleted just before the toolkit's application
// object goes (a post routine), while the platform integration is still there.
#include "platform/gl/gl_context.h"

#include "platform/base/diagnostics.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl_bridge.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QSurfaceFormat>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

using platform::gl::FailingCall;

constexpr int kFormatIndex = 1;  // the one pixel format offered
constexpr int kDepthBits = 16;

struct Binding {
  int format = 0;
  QPointer<QWindow> surface;
};

struct ContextRecord {
  std::unique_ptr<QOpenGLContext> context;
};

struct State {
  std::map<HWND, Binding> bindings;  // window handles are never reused
  std::map<std::uintptr_t, ContextRecord> contexts;
  std::uintptr_t nextContext = 0x6C000;
  HGLRC current = nullptr;
  HDC currentDc = nullptr;
  int probe = -1;                         // -1: not probed yet; 0: no OpenGL; 1: OpenGL contexts can be made
  QPointer<QCoreApplication> cleanupFor;  // the application object the post routine is set for
  unsigned failing = 0;                   // bit n: FailingCall n fails
};

State& S() {
  // Deliberately never destroyed: the toolkit's post routine empties it.
  static State* state = new State;
  return *state;
}

unsigned Bit(FailingCall call) { return 1u << static_cast<unsigned>(call); }
bool Failing(FailingCall call) { return (S().failing & Bit(call)) != 0; }

HGLRC MakeHandle(std::uintptr_t value) { return reinterpret_cast<HGLRC>(value); }
std::uintptr_t HandleValue(HGLRC context) { return reinterpret_cast<std::uintptr_t>(context); }

QOpenGLContext* FindContext(HGLRC handle) {
  auto it = S().contexts.find(HandleValue(handle));
  return it == S().contexts.end() ? nullptr : it->second.context.get();
}

// The surface format of pixel format 1: RGBA, double-buffered, a 16-bit depth buffer and a
// compatibility-profile context, so that the fixed-function pipeline and GLU work. No swap
// interval: SwapBuffers never waits for a vertical blank, which would stall the timer ticks.
QSurfaceFormat SceneSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setDepthBufferSize(kDepthBits);
  format.setAlphaBufferSize(0);  // opaque pixels where the platform offers such buffers
  format.setStencilBufferSize(0);
  format.setSwapInterval(0);
  return format;
}

// Deletes every context and forgets the bindings: the application object is about to go, and
// with it the windows and the platform's OpenGL integration.
void ReleaseAll() {
  State& s = S();
  if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
    for (auto& [value, record] : s.contexts) {
      if (record.context.get() == current) current->doneCurrent();
    }
  }
  s.contexts.clear();
  s.bindings.clear();
  s.current = nullptr;
  s.currentDc = nullptr;
  s.probe = -1;
  s.cleanupFor = nullptr;
}

void EnsureCleanup() {
  State& s = S();
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || s.cleanupFor == app) return;
  qAddPostRoutine(&ReleaseAll);
  s.cleanupFor = app;
}

bool ToolkitHasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Whether the platform can make a compatibility-profile OpenGL context: tried once per
// application object.
bool OpenGLAvailable() {
  State& s = S();
  if (!ToolkitHasGui()) return false;
  EnsureCleanup();
  if (s.probe < 0) {
    QOpenGLContext probe;
    probe.setFormat(SceneSurfaceFormat());
    bool ok = probe.create();
    if (ok && probe.isOpenGLES()) ok = false;  // no fixed-function pipeline
    if (ok && probe.format().profile() == QSurfaceFormat::CoreProfile) ok = false;
    s.probe = ok ? 1 : 0;
    if (!ok)
      platform::base::ReportOnce(
          "no-opengl",
          "OpenGL: this platform can make no compatibility-profile OpenGL context; no pixel format is offered");
  }
  return s.probe == 1;
}

// Drops the binding of a window that is gone.
Binding* FindBinding(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto& bindings = S().bindings;
  auto it = bindings.find(hwnd);
  if (it == bindings.end()) return nullptr;
  if (!IsWindow(hwnd) || it->second.surface.isNull()) {
    bindings.erase(it);
    return nullptr;
  }
  return &it->second;
}

Binding* BindingOfDC(HDC dc) { return FindBinding(WindowFromDC(dc)); }

// The OpenGL surface tells this watcher just before its native surface goes (the window is
// destroyed or the toolkit ends), so that no context stays current on a surface that is gone.
class SurfaceWatcher final : public QObject {
 public:
  explicit SurfaceWatcher(QWindow* surface) : QObject(surface), m_surface(surface) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_surface && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
      QOpenGLContext* current = QOpenGLContext::currentContext();
      if (current != nullptr && current->surface() == m_surface) {
        current->doneCurrent();
        if (FindContext(S().current) == current) {
          S().current = nullptr;
          S().currentDc = nullptr;
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWindow* m_surface;
};

// Sets the alpha of every pixel of the back buffer to 1, keeping the colours and the context's
// state. A compositor (Wayland) blends a window's buffer by its alpha, and the scene clears to
// alpha 0: the window would show what lies beneath it instead of its black background.
void MakeBackBufferOpaque(QOpenGLContext& context) {
  QOpenGLFunctions* f = context.functions();
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLfloat clear[4] = {0, 0, 0, 0};
  f->glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  f->glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  const GLboolean scissor = f->glIsEnabled(GL_SCISSOR_TEST);
  if (scissor) f->glDisable(GL_SCISSOR_TEST);
  f->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  f->glClearColor(0, 0, 0, 1);
  f->glClear(GL_COLOR_BUFFER_BIT);
  f->glClearColor(clear[0], clear[1], clear[2], clear[3]);
  f->glColorMask(mask[0], mask[1], mask[2], mask[3]);
  if (scissor) f->glEnable(GL_SCISSOR_TEST);
}

// Whether the top-level window holding `hwnd`'s client area is on screen. On Wayland the OpenGL
// surface is a subsurface of that window and is never told it is exposed on its own.
bool HostExposed(HWND hwnd) {
  QWidget* host = platform::window::WidgetForWindow(hwnd);
  if (host == nullptr || !host->isVisible()) return false;
  const QWindow* top = host->window()->windowHandle();
  return top != nullptr && top->isExposed();
}

bool ValidRequest(const PIXELFORMATDESCRIPTOR* pfd) {
  if (pfd == nullptr || pfd->nSize != sizeof(PIXELFORMATDESCRIPTOR) || pfd->nVersion != 1) return false;
  const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  if ((pfd->dwFlags & needed) != needed) return false;
  if ((pfd->dwFlags & (PFD_STEREO | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI)) != 0) return false;
  return pfd->iPixelType == PFD_TYPE_RGBA && pfd->iLayerType == PFD_MAIN_PLANE;
}

}  // namespace

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  if (Failing(FailingCall::ChoosePixelFormat)) return 0;
  if (WindowFromDC(dc) == nullptr) {
    platform::base::ReportOnce("choose-dc", "ChoosePixelFormat: not the DC of a window");
    return 0;
  }
  if (!ValidRequest(pfd)) {
    platform::base::ReportOnce("choose-request",
                               "ChoosePixelFormat: only RGBA OpenGL window formats in the main plane are offered");
    return 0;
  }
  return OpenGLAvailable() ? kFormatIndex : 0;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  if (Failing(FailingCall::SetPixelFormat)) return FALSE;
  const HWND hwnd = WindowFromDC(dc);
  if (hwnd == nullptr || !IsWindow(hwnd)) {
    platform::base::ReportOnce("set-dc", "SetPixelFormat: not the DC of a window");
    return FALSE;
  }
  if (format != kFormatIndex || !OpenGLAvailable()) {
    platform::base::ReportOnce("set-format", "SetPixelFormat: no such pixel format");
    return FALSE;
  }
  if (Binding* existing = FindBinding(hwnd)) return existing->format == format ? TRUE : FALSE;
  if (platform::window::WidgetForWindow(hwnd) == nullptr) {
    platform::base::ReportOnce("set-offscreen", "SetPixelFormat: the window is not on screen");
    return FALSE;
  }
  auto* surface = new QWindow;
  surface->setSurfaceType(QSurface::OpenGLSurface);
  surface->setFormat(SceneSurfaceFormat());
  surface->installEventFilter(new SurfaceWatcher(surface));
  QWidget* container = QWidget::createWindowContainer(surface);
  container->setFocusPolicy(Qt::NoFocus);
  // Mouse and keys go to the host widget underneath, so that the window procedure keeps getting
  // the window's messages.
  container->setAttribute(Qt::WA_TransparentForMouseEvents);
  platform::window::SetClientContent(hwnd, container);  // the window owns the container and the surface
  if (platform::window::ClientContent(hwnd) != container) return FALSE;  // it was deleted: no widget
  // The native surface starts at the client area's size: the OpenGL driver sizes its buffers
  // from the native window when a context is first made current on it.
  RECT client{};
  GetClientRect(hwnd, &client);
  surface->resize(std::max(1, static_cast<int>(client.right - client.left)),
                  std::max(1, static_cast<int>(client.bottom - client.top)));
  surface->create();
  if (surface->handle() == nullptr) {
    platform::base::ReportOnce("set-surface", "SetPixelFormat: the OpenGL surface could not be created");
    platform::window::SetClientContent(hwnd, nullptr);
    return FALSE;
  }
  S().bindings[hwnd] = Binding{format, surface};
  return TRUE;
}

int GetPixelFormat(HDC dc) {
  const Binding* binding = BindingOfDC(dc);
  return binding ? binding->format : 0;
}

HGLRC wglCreateContext(HDC dc) {
  if (Failing(FailingCall::CreateContext)) return nullptr;
  if (BindingOfDC(dc) == nullptr) {
    platform::base::ReportOnce("create-format", "wglCreateContext: the DC's window has no pixel format");
    return nullptr;
  }
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(SceneSurfaceFormat());
  if (!context->create()) {
    platform::base::ReportOnce("create-context", "wglCreateContext: the OpenGL context could not be created");
    return nullptr;
  }
  State& s = S();
  const std::uintptr_t value = s.nextContext;
  s.nextContext += 0x10;
  s.contexts.emplace(value, ContextRecord{std::move(context)});
  return MakeHandle(value);
}

BOOL wglMakeCurrent(HDC dc, HGLRC handle) {
  State& s = S();
  if (handle == nullptr) {
    if (Failing(FailingCall::ReleaseCurrent)) return FALSE;
    if (QOpenGLContext* current = FindContext(s.current)) current->doneCurrent();
    s.current = nullptr;
    s.currentDc = nullptr;
    return TRUE;
  }
  if (Failing(FailingCall::MakeCurrent)) return FALSE;
  QOpenGLContext* context = FindContext(handle);
  const Binding* binding = BindingOfDC(dc);
  if (context == nullptr || binding == nullptr) {
    platform::base::ReportOnce("make-current",
                               "wglMakeCurrent: a stale context, or a DC whose window has no pixel format");
    return FALSE;
  }
  if (!context->makeCurrent(binding->surface.data())) {
    platform::base::ReportOnce("make-current-failed", "wglMakeCurrent: the context could not be made current");
    return FALSE;
  }
  s.current = handle;
  s.currentDc = dc;
  return TRUE;
}

BOOL wglDeleteContext(HGLRC handle) {
  if (Failing(FailingCall::DeleteContext)) return FALSE;
  State& s = S();
  auto it = s.contexts.find(HandleValue(handle));
  if (it == s.contexts.end()) return FALSE;
  if (s.current == handle) {
    it->second.context->doneCurrent();
    s.current = nullptr;
    s.currentDc = nullptr;
  }
  s.contexts.erase(it);
  return TRUE;
}

HGLRC wglGetCurrentContext() {
  State& s = S();
  QOpenGLContext* context = FindContext(s.current);
  if (context == nullptr || QOpenGLContext::currentContext() != context) return nullptr;
  return s.current;
}

HDC wglGetCurrentDC() { return wglGetCurrentContext() ? S().currentDc : nullptr; }

BOOL SwapBuffers(HDC dc) {
  const Binding* binding = BindingOfDC(dc);
  if (binding == nullptr) {
    platform::base::ReportOnce("swap-format", "SwapBuffers: the DC's window has no pixel format");
    return FALSE;
  }
  QWindow* surface = binding->surface.data();
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (context == nullptr || context->surface() != surface) {
    platform::base::ReportOnce("swap-context", "SwapBuffers: no rendering context is current on the window");
    return FALSE;
  }
  if (!surface->isExposed() && !HostExposed(WindowFromDC(dc))) return TRUE;  // not on screen yet: nothing to present
  if (context->format().alphaBufferSize() > 0) MakeBackBufferOpaque(*context);
  context->swapBuffers(surface);
  return TRUE;
}

namespace platform::gl {

void SetFailingCallForTesting(FailingCall call, bool failing) {
  if (failing) {
    S().failing |= Bit(call);
  } else {
    S().failing &= ~Bit(call);
  }
}

void ClearFailingCallsForTesting() { S().failing = 0; }

int ContextCountForTesting() { return static_cast<int>(S().contexts.size()); }

QWindow* SurfaceForWindow(HWND hwnd) {
  const Binding* binding = FindBinding(hwnd);
  return binding ? binding->surface.data() : nullptr;
}

}  // namespace platform::gl
