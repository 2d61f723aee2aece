// The scene window with a real OpenGL context under an X server: the opening, its failures and
// teardown problems, a second opening while it is open, resizing, and the document's modes 5
// and 6 drawing into it.
#include "frame/scene_link.h"
#include "frame/tavrel_test_doc.h"
#include "gl_test_support.h"
#include "platform/framework/framework.h"
#include "platform/gdi/gdi.h"
#include "platform/gl/gl_bridge.h"
#include "platform/gl/gl_context.h"
#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"
#include "res/resource.h"
#include "scene/height_field.h"
#include "scene/scene_window.h"
#include "scene_test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using platform::gl::FailingCall;
using scene_test::BoxRecorder;
using scene_test::Frame;

namespace {

constexpr const char* kTitle = "Name of Project";

BOOL OpenAsModeFive() { return OpenSceneWindow(kTitle, 640, 480, 16, false); }

// Whether a top-level window titled "Name of Project" is on screen.
bool SceneWindowOnScreen() {
  platform::window::PumpMessages(0);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == QString::fromLatin1(kTitle)) return true;
  }
  return false;
}

// A 320 x 240 grey ramp: a clearly visible surface.
Frame Ramp() {
  Frame frame(320, 240);
  frame.fill([](int x, int) {
    const BYTE v = BYTE(x * 255 / 319);
    return std::vector<BYTE>{v, v, v};
  });
  return frame;
}

double ProjectionAspect() {
  GLdouble p[16];
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  return p[5] / p[0];
}

class SceneWindowGl : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_OPENGL();
    ASSERT_EQ(g_hWnd, nullptr) << "a scene window is left from an earlier test";
  }
  void TearDown() override {
    if (g_hWnd != nullptr || g_hRC != nullptr) {
      BoxRecorder quiet;
      CloseSceneWindow();
      EXPECT_TRUE(quiet.boxes.empty()) << testing::PrintToString(quiet.Texts());
    }
    platform::window::PumpMessages(0);
  }
  scene_test::HookReset m_reset;
};

TEST_F(SceneWindowGl, OpeningMakesAVisible640By480WindowWithItsContextCurrent) {
  // Another window of the program has the keyboard focus before the opening.
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "FocusedBefore";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND focused = CreateWindowEx(0, "FocusedBefore", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 100, 200, 150,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(focused, nullptr);
  SetForegroundWindow(focused);
  SetFocus(focused);
  platform::window::PumpMessages(20);
  ASSERT_EQ(GetFocus(), focused);

  BoxRecorder recorder;
  ASSERT_TRUE(OpenAsModeFive());
  // The scene window is brought to the front with the keyboard focus, and stands at (0, 0).
  EXPECT_EQ(GetFocus(), g_hWnd);
  QWidget* sceneWidget = platform::window::WidgetForWindow(g_hWnd);
  ASSERT_NE(sceneWidget, nullptr);
  EXPECT_EQ(QApplication::activeWindow(), sceneWidget->window());
  RECT placed{};
  ASSERT_TRUE(GetWindowRect(g_hWnd, &placed));
  EXPECT_EQ(placed.left, 0);
  EXPECT_EQ(placed.top, 0);
  DestroyWindow(focused);
  UnregisterClass("FocusedBefore", nullptr);

  EXPECT_TRUE(recorder.boxes.empty()) << testing::PrintToString(recorder.Texts());
  ASSERT_TRUE(IsWindow(g_hWnd));
  EXPECT_EQ(GetWindowTextString(g_hWnd), kTitle);
  EXPECT_TRUE(IsWindowVisible(g_hWnd));
  EXPECT_EQ(GetWindowStyle(g_hWnd) & ~WS_VISIBLE, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(g_hWnd, GWL_EXSTYLE)), WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
  RECT client{};
  ASSERT_TRUE(GetClientRect(g_hWnd, &client));
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 480);
  EXPECT_EQ(g_hInstance, GetModuleHandle(nullptr));

  // The context is current on the window's DC, with a compatibility profile, over a surface that
  // covers the client area.
  EXPECT_EQ(wglGetCurrentContext(), g_hRC);
  EXPECT_EQ(wglGetCurrentDC(), g_hDC);
  EXPECT_EQ(GetPixelFormat(g_hDC), 1);
  QWindow* surface = platform::gl::SurfaceForWindow(g_hWnd);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->size(), QSize(640, 480));
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  EXPECT_GE(depthBits, 16);
  GLint doubleBuffered = 0;
  glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
  EXPECT_TRUE(doubleBuffered);

  // The scene was set up for the client area: its projection and InitScene's state.
  EXPECT_NEAR(ProjectionAspect(), 640.0 / 480.0, 1e-6);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

  // Every DC of the window addresses its surface, as the one DC of an own-DC window does.
  HDC other = GetDC(g_hWnd);
  EXPECT_EQ(GetPixelFormat(other), 1);
  EXPECT_TRUE(wglMakeCurrent(other, g_hRC));
  EXPECT_TRUE(SwapBuffers(other));
  EXPECT_TRUE(wglMakeCurrent(g_hDC, g_hRC));
  EXPECT_TRUE(ReleaseDC(g_hWnd, other));

  // Presented frames reach the screen.
  ASSERT_TRUE(scene_test::WaitExposed(g_hWnd));
  Frame ramp = Ramp();
  DrawHeightField(ramp.header());
  EXPECT_TRUE(SwapBuffers(g_hDC));
  const QImage shown = scene_test::OnScreen(g_hWnd);
  EXPECT_EQ(shown.size(), QSize(640, 480));
  EXPECT_GT(scene_test::LitPixels(shown), 5000);
  EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0u);
}

// Every failure of the opening and of its teardown, each forced through the platform's test
// hooks: the boxes in the order shown, with their exact texts, captions and icons and no owner;
// the opening's own "ERROR" box comes last, after the teardown, and nothing is left on screen.
// Teardown steps that fail leave what they could not free (as they would on Windows); the test
// frees it afterwards, and then nothing of the opening is left.
TEST_F(SceneWindowGl, EveryFailureShowsItsBoxesInOrderAndLeavesNothing) {
  constexpr const char* kActivate = "Can't Activate The GL Rendering Context.";
  struct Box {
    const char* text;
    bool shutdown;  // "SHUTDOWN ERROR" with the information icon, else "ERROR" with the exclamation
  };
  using platform::window::FailNextWindowCreationForTesting;
  auto gl = [](FailingCall call) { platform::gl::SetFailingCallForTesting(call, true); };
  auto gdi = [](platform::gdi::FailingCall call) { platform::gdi::SetFailingCallForTesting(call, true); };
  auto ui = [](platform::window::FailingCall call) { platform::window::SetFailingCallForTesting(call, true); };
  auto registerClass = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "OpenGL";
    RegisterClass(&wc);
  };
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::vector<Box> boxes;
    int contextsLeft;  // a context that could not be deleted stays
  };
  const Case cases[] = {
      {"class registered", registerClass, {{"Failed To Register The Window Class.", false}}, 0},
      {"window creation", [] { FailNextWindowCreationForTesting("OpenGL"); }, {{"Window Creation Error.", false}}, 0},
      {"device context",
       [&] { gdi(platform::gdi::FailingCall::GetDC); },
       {{"Can't Create A GL Device Context.", false}},
       0},
      {"pixel format", [&] { gl(FailingCall::ChoosePixelFormat); }, {{"Can't Find A Suitable PixelFormat.", false}}, 0},
      {"set pixel format", [&] { gl(FailingCall::SetPixelFormat); }, {{"Can't Set The PixelFormat.", false}}, 0},
      {"rendering context",
       [&] { gl(FailingCall::CreateContext); },
       {{"Can't Create A GL Rendering Context.", false}},
       0},
      {"activation", [&] { gl(FailingCall::MakeCurrent); }, {{kActivate, false}}, 0},
      {"release of DC and RC",
       [&] {
         gl(FailingCall::MakeCurrent);
         gl(FailingCall::ReleaseCurrent);
       },
       {{"Release Of DC And RC Failed.", true}, {kActivate, false}},
       0},
      {"context deletion",
       [&] {
         gl(FailingCall::MakeCurrent);
         gl(FailingCall::DeleteContext);
       },
       {{"Release Rendering Context Failed.", true}, {kActivate, false}},
       1},
      {"device context release",
       [&] {
         gl(FailingCall::MakeCurrent);
         gdi(platform::gdi::FailingCall::ReleaseDC);
       },
       {{"Release Device Context Failed.", true}, {kActivate, false}},
       0},
      // A window that can not be destroyed keeps its class registered as well.
      {"window destruction",
       [&] {
         gl(FailingCall::MakeCurrent);
         ui(platform::window::FailingCall::DestroyWindow);
       },
       {{"Could Not Release hWnd.", true}, {"Could Not Unregister Class.", true}, {kActivate, false}},
       0},
      {"class unregistration",
       [&] {
         gl(FailingCall::MakeCurrent);
         ui(platform::window::FailingCall::UnregisterClass);
       },
       {{"Could Not Unregister Class.", true}, {kActivate, false}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const scene_test::Leftovers before;
    const int contextsBefore = platform::gl::ContextCountForTesting();
    BoxRecorder recorder;
    // What each box saw: whether the teardown had finished, and the handles still held.
    std::vector<bool> tornDownAtBox;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
      recorder.boxes.push_back(call);
      tornDownAtBox.push_back(g_hWnd == nullptr && g_hDC == nullptr && g_hRC == nullptr);
      if (g_hWnd) window = g_hWnd;
      if (g_hDC) dc = g_hDC;
      if (g_hRC) context = g_hRC;
      return IDOK;
    });
    c.inject();
    EXPECT_FALSE(OpenAsModeFive());
    platform::gl::ClearFailingCallsForTesting();
    platform::gdi::ClearFailingCallsForTesting();
    platform::window::ClearFailingCallsForTesting();

    ASSERT_EQ(recorder.boxes.size(), c.boxes.size()) << testing::PrintToString(recorder.Texts());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      if (c.boxes[i].shutdown) {
        scene_test::ExpectShutdownBox(recorder.boxes[i], c.boxes[i].text);
      } else {
        scene_test::ExpectErrorBox(recorder.boxes[i], c.boxes[i].text);
        EXPECT_TRUE(tornDownAtBox[i]) << "the box came before the teardown";
      }
    }
    EXPECT_EQ(g_hWnd, nullptr);
    EXPECT_EQ(g_hDC, nullptr);
    EXPECT_EQ(g_hRC, nullptr);
    EXPECT_EQ(platform::gl::ContextCountForTesting(), contextsBefore + c.contextsLeft);

    // Free what a failed teardown step left, then nothing of the opening may remain.
    if (c.contextsLeft > 0) {
      EXPECT_TRUE(wglDeleteContext(context));
    }
    if (dc != nullptr && platform::gdi::ObjectCountsForTesting().dcs > before.dcs) ReleaseDC(window, dc);
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    UnregisterClass("OpenGL", nullptr);
    scene_test::ExpectNothingLeft(before);
    EXPECT_FALSE(SceneWindowOnScreen());
  }
}

// While the window is open a second opening fails at the class registration, once, and leaves
// the open window, its context and the drawing as they were.
TEST_F(SceneWindowGl, OpeningAgainWhileOpenFailsRegistrationOnceAndDrawingGoesOn) {
  ASSERT_TRUE(OpenAsModeFive());
  const HWND window = g_hWnd;
  const HGLRC context = g_hRC;
  RegisterSceneWindowLink();
  CSceneLink* link = GetSceneLink();
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(scene_test::WaitExposed(g_hWnd));

  BoxRecorder recorder;
  EXPECT_FALSE(link->OpenSceneWindow(kTitle, 640, 480, 16, false));
  ASSERT_EQ(recorder.boxes.size(), 1u);
  scene_test::ExpectErrorBox(recorder.boxes[0], "Failed To Register The Window Class.");
  EXPECT_EQ(g_hWnd, window);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(g_hRC, context);
  EXPECT_EQ(wglGetCurrentContext(), context);
  ASSERT_TRUE(link->SceneReady());

  Frame ramp = Ramp();
  link->DrawAndPresent(ramp.header());
  EXPECT_GT(scene_test::LitPixels(scene_test::OnScreen(g_hWnd)), 5000);
  Frame wide(320, 240, 32);  // no surface: the next presented frame is all black
  link->DrawAndPresent(wide.header());
  EXPECT_EQ(scene_test::LitPixels(scene_test::OnScreen(g_hWnd)), 0);
  EXPECT_EQ(recorder.boxes.size(), 1u);
}

// Resizing the window, by the program or by the toolkit (the user), sends WM_SIZE with the new
// client size, and the projection and viewport follow; so does the OpenGL surface.
TEST_F(SceneWindowGl, ResizingReachesTheProjection) {
  ASSERT_TRUE(OpenAsModeFive());
  ASSERT_TRUE(SetWindowPos(g_hWnd, nullptr, 0, 0, 800, 400, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_NEAR(ProjectionAspect(), 2.0, 1e-6);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 800);
  EXPECT_EQ(viewport[3], 400);

  QWidget* widget = platform::window::WidgetForWindow(g_hWnd);
  ASSERT_NE(widget, nullptr);
  widget->resize(300, 600);
  platform::window::PumpMessages(50);
  EXPECT_NEAR(ProjectionAspect(), 0.5, 1e-6);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 300);
  EXPECT_EQ(viewport[3], 600);
  EXPECT_EQ(platform::gl::SurfaceForWindow(g_hWnd)->size(), QSize(300, 600));
}

// ---------------------------------------------------------------------------------------------
// Through the document

class CountingView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM, CObject*) override { ++updates; }
  int updates = 0;
};

TEST_F(SceneWindowGl, ModeFiveOpensTheWindowAndModeSixDrawsIntoItAndShowsTheFrame) {
  RegisterSceneWindowLink();
  std::unique_ptr<CTavrelTestDoc> doc(static_cast<CTavrelTestDoc*>(RUNTIME_CLASS(CTavrelTestDoc)->CreateObject()));
  ASSERT_TRUE(doc->OnNewDocument());
  CountingView view;
  doc->AddView(&view);
  BoxRecorder recorder;
  Frame ramp = Ramp();

  ASSERT_TRUE(doc->OnCmdMsg(ID_VIEW_INITWINDOW, nullptr));
  EXPECT_EQ(g_hWnd, nullptr) << "the window opens on the next tick, not on the command";
  doc->ProcessFrame(ramp.header());
  ASSERT_TRUE(IsWindow(g_hWnd));
  EXPECT_EQ(GetWindowTextString(g_hWnd), kTitle);
  EXPECT_EQ(doc->m_mode, ModeScene);
  EXPECT_EQ(view.updates, 0);
  ASSERT_TRUE(scene_test::WaitExposed(g_hWnd));

  testing::internal::CaptureStdout();
  doc->ProcessFrame(ramp.header());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nGetting data...\n");
  EXPECT_GT(scene_test::LitPixels(scene_test::OnScreen(g_hWnd)), 5000);
  EXPECT_EQ(view.updates, 1);  // the main window shows the frame too
  EXPECT_EQ(doc->m_image.GetSize().cx, 320);
  EXPECT_EQ(doc->m_image.GetSize().cy, 240);
  EXPECT_TRUE(recorder.boxes.empty()) << testing::PrintToString(recorder.Texts());
  doc->RemoveView(&view);
}

}  // namespace
