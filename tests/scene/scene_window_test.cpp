// The scene window where no rendering context is needed (the offscreen platform): the failures
// of the opening before a context exists, the document when no pixel format fits, the window
// procedure's answers, and the requests the OpenGL binding refuses.
#include "scene/scene_window.h"
#include "frame/scene_link.h"
#include "frame/tavrel_test_doc.h"
#include "platform/framework/framework.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl_context.h"
#include "platform/window/window_service.h"
#include "res/resource.h"
#include "scene_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using platform::gl::FailingCall;
using scene_test::BoxRecorder;
using scene_test::Frame;

namespace {

constexpr const char* kNoPixelFormat = "Can't Find A Suitable PixelFormat.";

// Opens the scene window as mode 5 does.
BOOL OpenAsModeFive() { return OpenSceneWindow("Name of Project", 640, 480, 16, false); }

// The failures that happen before any rendering context exists. Each shows exactly one box and
// leaves nothing behind; the next opening starts afresh and fails the same way, not at the
// class registration.
TEST(SceneWindowOpening, EarlyFailureShowsOneErrorBoxAndLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    const char* message;
  };
  const Case cases[] = {
      {"window creation", [] { platform::window::FailNextWindowCreationForTesting("OpenGL"); },
       "Window Creation Error."},
      {"no pixel format", [] { platform::gl::SetFailingCallForTesting(FailingCall::ChoosePixelFormat, true); },
       kNoPixelFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene_test::HookReset reset;
    for (int attempt = 0; attempt < 2; ++attempt) {
      BoxRecorder recorder;
      const scene_test::Leftovers before;
      c.inject();
      EXPECT_FALSE(OpenAsModeFive());
      ASSERT_EQ(recorder.boxes.size(), 1u) << testing::PrintToString(recorder.Texts());
      scene_test::ExpectErrorBox(recorder.boxes[0], c.message);
      scene_test::ExpectNothingLeft(before);
      EXPECT_FALSE(g_bFullScreen);
    }
  }
}

// While the class is registered (the scene window is open, or anyone else took the name) the
// opening stops at the registration with one box and tears nothing down.
TEST(SceneWindowOpening, RegisteredClassFailsRegistrationAndTearsNothingDown) {
  BoxRecorder recorder;
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "OpenGL";
  ASSERT_NE(RegisterClass(&wc), 0);
  EXPECT_FALSE(OpenAsModeFive());
  ASSERT_EQ(recorder.boxes.size(), 1u);
  scene_test::ExpectErrorBox(recorder.boxes[0], "Failed To Register The Window Class.");
  EXPECT_EQ(g_hWnd, nullptr);
  EXPECT_TRUE(UnregisterClass("OpenGL", nullptr)) << "the scene unregistered a class it did not register";
}

// The pixel format description is filled on the first opening with the requested colour bits.
TEST(SceneWindowOpening, PixelFormatDescriptionAsksForDoubleBufferedRgbaWithDepth) {
  scene_test::HookReset reset;
  BoxRecorder recorder;
  platform::gl::SetFailingCallForTesting(FailingCall::ChoosePixelFormat, true);
  OpenAsModeFive();
  EXPECT_EQ(g_pfd.nSize, 40);
  EXPECT_EQ(g_pfd.nVersion, 1);
  EXPECT_EQ(g_pfd.dwFlags, 0x25u);
  EXPECT_EQ(g_pfd.iPixelType, PFD_TYPE_RGBA);
  EXPECT_EQ(g_pfd.cColorBits, 16);
  EXPECT_EQ(g_pfd.cDepthBits, 16);
  EXPECT_EQ(g_pfd.cAlphaBits + g_pfd.cAccumBits + g_pfd.cStencilBits + g_pfd.cAuxBuffers, 0);
  EXPECT_EQ(g_pfd.iLayerType, PFD_MAIN_PLANE);
  // Filled once: a later opening with other colour bits keeps the first description.
  OpenSceneWindow("Name of Project", 640, 480, 32, false);
  EXPECT_EQ(g_pfd.cColorBits, 16);
  EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{kNoPixelFormat, kNoPixelFormat}));
}

// ---------------------------------------------------------------------------------------------
// The document when no pixel format fits

class CountingView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM, CObject*) override { ++updates; }
  int updates = 0;
};

TEST(SceneDocument, WithoutPixelFormatModeSixUpdatesOnlyTheMainWindow) {
  scene_test::HookReset reset;
  BoxRecorder recorder;
  platform::gl::SetFailingCallForTesting(FailingCall::ChoosePixelFormat, true);
  RegisterSceneWindowLink();
  std::unique_ptr<CTavrelTestDoc> doc(static_cast<CTavrelTestDoc*>(RUNTIME_CLASS(CTavrelTestDoc)->CreateObject()));
  ASSERT_TRUE(doc->OnNewDocument());
  CountingView view;
  doc->AddView(&view);
  Frame frame(24, 16);
  frame.fill([](int x, int row) { return std::vector<BYTE>{BYTE(10 * x), BYTE(10 * row), 99}; });

  const scene_test::Leftovers before;
  ASSERT_TRUE(doc->OnCmdMsg(ID_VIEW_INITWINDOW, nullptr));
  doc->ProcessFrame(frame.header());
  EXPECT_EQ(doc->m_mode, ModeScene);
  ASSERT_EQ(recorder.boxes.size(), 1u);
  scene_test::ExpectErrorBox(recorder.boxes[0], kNoPixelFormat);
  scene_test::ExpectNothingLeft(before);
  EXPECT_EQ(view.updates, 0);  // the opening tick shows nothing

  testing::internal::CaptureStdout();
  doc->ProcessFrame(frame.header());
  doc->ProcessFrame(frame.header());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "") << "a height field was drawn without a scene window";
  EXPECT_EQ(view.updates, 2);
  EXPECT_EQ(doc->m_image.GetSize().cx, 24);  // the frame is the picture now
  EXPECT_EQ(doc->m_image.GetSize().cy, 16);
  EXPECT_EQ(recorder.boxes.size(), 1u);
  doc->RemoveView(&view);
}

// ---------------------------------------------------------------------------------------------
// The window procedure

void QuitLater(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(7); }

// Sends the message to a window of the scene's procedure and answers the code the message loop
// then ends with: 0 when the message posted the quit message, 7 (a timer's quit) otherwise.
int LoopCodeAfter(HWND hwnd, UINT message, WPARAM wParam) {
  SendMessage(hwnd, message, wParam, 0);
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, &QuitLater);
  const int code = platform::window::RunMessageLoop();
  KillTimer(nullptr, timer);
  return code;
}

TEST(SceneWindowProcedure, CloseEndsTheLoopAndScreenSaverCommandsAreSwallowed) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &SceneWindowProc;
  wc.lpszClassName = "SceneProcedureTest";
  ASSERT_NE(RegisterClass(&wc), 0);
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool quits;
  };
  const Case cases[] = {
      {"close", WM_CLOSE, 0, true},
      {"screen saver", WM_SYSCOMMAND, SC_SCREENSAVE, false},
      {"monitor power", WM_SYSCOMMAND, SC_MONITORPOWER, false},
      {"other system command (close)", WM_SYSCOMMAND, 0xF060, true},  // default processing: WM_CLOSE
      {"key down", WM_KEYDOWN, 'A', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND hwnd = CreateWindowEx(0, "SceneProcedureTest", "scene", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(LoopCodeAfter(hwnd, c.message, c.wParam), c.quits ? 0 : 7);
    EXPECT_TRUE(IsWindow(hwnd)) << "the window was destroyed";  // closing posts the quit message only
    DestroyWindow(hwnd);
  }
  UnregisterClass("SceneProcedureTest", nullptr);
}

// ---------------------------------------------------------------------------------------------
// Requests the OpenGL binding refuses, whether or not the platform has OpenGL

TEST(GlBinding, RefusesWhatNoWindowFormatCanMeet) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "GlBindingTest";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND hwnd =
      CreateWindowEx(0, "GlBindingTest", "gl", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HDC windowDc = GetDC(hwnd);
  HDC memoryDc = CreateCompatibleDC(nullptr);

  PIXELFORMATDESCRIPTOR good{};
  good.nSize = sizeof(good);
  good.nVersion = 1;
  good.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  good.iPixelType = PFD_TYPE_RGBA;
  good.cColorBits = 16;
  good.cDepthBits = 16;
  struct Case {
    const char* name;
    std::function<void(PIXELFORMATDESCRIPTOR&)> change;
  };
  const Case refused[] = {
      {"wrong size", [](PIXELFORMATDESCRIPTOR& p) { p.nSize = 36; }},
      {"wrong version", [](PIXELFORMATDESCRIPTOR& p) { p.nVersion = 2; }},
      {"colour index", [](PIXELFORMATDESCRIPTOR& p) { p.iPixelType = PFD_TYPE_COLORINDEX; }},
      {"no OpenGL", [](PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~PFD_SUPPORT_OPENGL; }},
      {"not to a window", [](PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~PFD_DRAW_TO_WINDOW; }},
      {"stereo", [](PIXELFORMATDESCRIPTOR& p) { p.dwFlags |= PFD_STEREO; }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    PIXELFORMATDESCRIPTOR pfd = good;
    c.change(pfd);
    EXPECT_EQ(ChoosePixelFormat(windowDc, &pfd), 0);
  }
  EXPECT_EQ(ChoosePixelFormat(windowDc, nullptr), 0);
  EXPECT_EQ(ChoosePixelFormat(memoryDc, &good), 0);
  EXPECT_FALSE(SetPixelFormat(memoryDc, 1, &good));
  EXPECT_FALSE(SetPixelFormat(windowDc, 2, &good));  // there is only format 1
  // Without a pixel format the window has no surface: no context, no swap.
  EXPECT_EQ(GetPixelFormat(windowDc), 0);
  EXPECT_EQ(wglCreateContext(windowDc), nullptr);
  EXPECT_FALSE(SwapBuffers(windowDc));
  // Stale and null handles fail cleanly; releasing when nothing is current succeeds.
  EXPECT_FALSE(wglDeleteContext(reinterpret_cast<HGLRC>(std::uintptr_t{0x1234})));
  EXPECT_FALSE(wglMakeCurrent(windowDc, reinterpret_cast<HGLRC>(std::uintptr_t{0x1234})));
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);

  DeleteDC(memoryDc);
  ReleaseDC(hwnd, windowDc);
  DestroyWindow(hwnd);
  UnregisterClass("GlBindingTest", nullptr);
}

}  // namespace
