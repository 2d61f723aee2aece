#include "scene/scene_window.h"

#include "frame/scene_link.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl_context.h"
#include "platform/window/window_service.h"
#include "scene/height_field.h"

#include <algorithm>

HINSTANCE g_hInstance = nullptr;
HWND g_hWnd = nullptr;
HDC g_hDC = nullptr;
HGLRC g_hRC = nullptr;
bool g_bFullScreen = false;
PIXELFORMATDESCRIPTOR g_pfd{};

namespace {

constexpr const char* kClassName = "OpenGL";
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr BYTE kDepthBits = 16;

bool g_pfdFilled = false;

// Failures of the opening: no owner, exclamation icon. The caller has torn down first.
void ErrorBox(const char* text) { MessageBox(nullptr, text, "ERROR", MB_OK | MB_ICONEXCLAMATION); }

// Failures of the teardown: no owner, information icon.
void ShutdownErrorBox(const char* text) { MessageBox(nullptr, text, "SHUTDOWN ERROR", MB_OK | MB_ICONINFORMATION); }

// RGBA, double-buffered, drawn to a window with OpenGL, `bits` colour bits (every channel's bit
// count and shift left at 0), a 16-bit depth buffer, nothing else; main plane, all masks 0.
void FillPixelFormatOnce(int bits) {
  if (g_pfdFilled) return;
  g_pfd = PIXELFORMATDESCRIPTOR{};
  g_pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  g_pfd.nVersion = 1;
  g_pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  g_pfd.iPixelType = PFD_TYPE_RGBA;
  g_pfd.cColorBits = static_cast<BYTE>(std::clamp(bits, 0, 255));
  g_pfd.cDepthBits = kDepthBits;
  g_pfd.cStencilBits = 0;
  g_pfd.cAuxBuffers = 0;
  g_pfd.iLayerType = PFD_MAIN_PLANE;
  g_pfdFilled = true;
}

// The document's link to this window.
class CSceneWindowLink final : public CSceneLink {
 public:
  BOOL OpenSceneWindow(const char* title, int width, int height, int bits, bool fullScreen) override {
    return ::OpenSceneWindow(title, width, height, bits, fullScreen);
  }
  bool SceneReady() const override {
    return g_hWnd != nullptr && IsWindow(g_hWnd) && g_hDC != nullptr && g_hRC != nullptr;
  }
  void DrawAndPresent(const BITMAPINFOHEADER* frame) override {
    DrawHeightField(frame);
    SwapBuffers(g_hDC);
  }
};

}  // namespace

BOOL OpenSceneWindow(const char* title, int width, int height, int bits, bool fullScreen) {
  g_bFullScreen = fullScreen;
  g_hInstance = GetModuleHandle(nullptr);

  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  wc.lpfnWndProc = &SceneWindowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = g_hInstance;
  wc.hIcon = LoadIcon(nullptr, IDI_WINLOGO);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kClassName;
  if (!RegisterClass(&wc)) {
    // Nothing is torn down: this is also what happens while the window is already open.
    ErrorBox("Failed To Register The Window Class.");
    return FALSE;
  }

  // Grow the client rectangle to the window rectangle, so that the client area is width x height.
  RECT windowRect{0, 0, width, height};
  AdjustWindowRectEx(&windowRect, kStyle, FALSE, kExStyle);

  g_hWnd = CreateWindowEx(kExStyle, kClassName, title, kStyle | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                          windowRect.right - windowRect.left, windowRect.bottom - windowRect.top, nullptr, nullptr,
                          g_hInstance, nullptr);
  if (!g_hWnd) {
    CloseSceneWindow();
    ErrorBox("Window Creation Error.");
    return FALSE;
  }

  FillPixelFormatOnce(bits);

  g_hDC = GetDC(g_hWnd);
  if (!g_hDC) {
    CloseSceneWindow();
    ErrorBox("Can't Create A GL Device Context.");
    return FALSE;
  }
  const int pixelFormat = ChoosePixelFormat(g_hDC, &g_pfd);
  if (!pixelFormat) {
    CloseSceneWindow();
    ErrorBox("Can't Find A Suitable PixelFormat.");
    return FALSE;
  }
  if (!SetPixelFormat(g_hDC, pixelFormat, &g_pfd)) {
    CloseSceneWindow();
    ErrorBox("Can't Set The PixelFormat.");
    return FALSE;
  }
  g_hRC = wglCreateContext(g_hDC);
  if (!g_hRC) {
    CloseSceneWindow();
    ErrorBox("Can't Create A GL Rendering Context.");
    return FALSE;
  }
  if (!wglMakeCurrent(g_hDC, g_hRC)) {
    CloseSceneWindow();
    ErrorBox("Can't Activate The GL Rendering Context.");
    return FALSE;
  }

  ShowWindow(g_hWnd, SW_SHOW);
  SetForegroundWindow(g_hWnd);
  SetFocus(g_hWnd);

  ResizeScene(width, height);
  InitScene();
  return TRUE;
}

void CloseSceneWindow() {
  if (g_hRC) {
    if (!wglMakeCurrent(nullptr, nullptr)) ShutdownErrorBox("Release Of DC And RC Failed.");
    if (!wglDeleteContext(g_hRC)) ShutdownErrorBox("Release Rendering Context Failed.");
    g_hRC = nullptr;
  }
  if (g_hDC) {
    if (!ReleaseDC(g_hWnd, g_hDC)) ShutdownErrorBox("Release Device Context Failed.");
    g_hDC = nullptr;
  }
  if (g_hWnd) {
    if (!DestroyWindow(g_hWnd)) ShutdownErrorBox("Could Not Release hWnd.");
    g_hWnd = nullptr;
  }
  if (!UnregisterClass(kClassName, g_hInstance)) ShutdownErrorBox("Could Not Unregister Class.");
}

LRESULT SceneWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      return 0;
    case WM_SYSCOMMAND:
      // Neither the screen saver nor monitor power-down starts while this window is in front.
      if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) return 0;
      break;
    case WM_CLOSE:
      // Closing the scene window ends the whole program.
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      return 0;
    case WM_SIZE:
      ResizeScene(LOWORD(lParam), HIWORD(lParam));
      return 0;
    default:
      break;
  }
  return DefWindowProc(hWnd, message, wParam, lParam);
}

void RegisterSceneWindowLink() {
  static CSceneWindowLink link;
  RegisterSceneLink(&link);
}
