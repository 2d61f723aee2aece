// Where the Statistics window goes and how tall it gets, on small screens: two screens side by
// side (1024 x 768, and 1280 x 1024 right of it), made by the offscreen platform's own screen
// configuration before the toolkit starts.
#include "platform/capture/statistics_window.h"

#include "platform/window/qt_bridge.h"
#include "platform/window/window_service.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using cameras::statistics::DeviceStatistics;
using cameras::statistics::FormatInfo;
using cameras::statistics::FrameStatistics;
using platform::capture::CloseStatisticsWindow;
using platform::capture::RefreshStatisticsWindow;
using platform::capture::SetStatisticsSourceForTesting;
using platform::capture::ShowStatisticsWindow;

const QRect kLeftScreen(0, 0, 1024, 768);
const QRect kRightScreen(1024, 0, 1280, 1024);

std::string& ConfigPath() {
  static std::string path;
  return path;
}

const bool registered = (test_support::SetMainHooks({
                             .beforeToolkit =
                                 [] {
                                   ConfigPath() = "/tmp/tavrel-screens-" + std::to_string(getpid()) + ".json";
                                   std::ofstream config(ConfigPath());
                                   config << R"({"screens":[)"
                                          << R"({"name":"left","x":0,"y":0,"width":1024,"height":768},)"
                                          << R"({"name":"right","x":1024,"y":0,"width":1280,"height":1024}]})";
                                   config.close();
                                   const std::string platform = "offscreen:configfile=" + ConfigPath();
                                   setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
                                   return static_cast<bool>(config);
                                 },
                             .afterToolkit = {},
                             .beforeShutdown = {},
                             .afterShutdown =
                                 [](int result) {
                                   std::remove(ConfigPath().c_str());
                                   return result;
                                 },
                         }),
                         true);

LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

QWidget* StatisticsWidget() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("statisticsWindow") && w->isVisible()) return w;
  return nullptr;
}

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

class StatisticsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    static bool classRegistered = false;
    if (!classRegistered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = OwnerProc;
      wc.hInstance = GetModuleHandle(nullptr);
      wc.lpszClassName = "StatisticsOwner";
      classRegistered = RegisterClass(&wc) != 0;
    }
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform did not take the screens";
    ASSERT_EQ(QGuiApplication::screens()[0]->geometry(), kLeftScreen);
    ASSERT_EQ(QGuiApplication::screens()[1]->geometry(), kRightScreen);
    SetStatisticsSourceForTesting([this](DeviceStatistics* out) {
      if (!m_present) return false;
      *out = m_stats.Snapshot(0);
      return true;
    });
    m_stats.BeginFormat({"YUYV", 640, 480, 30});
  }

  void TearDown() override {
    CloseStatisticsWindow();
    SetStatisticsSourceForTesting({});
    if (m_owner && IsWindow(m_owner)) DestroyWindow(m_owner);
  }

  // A main window whose frame is at (x, y), `width` x `height` in all.
  QRect OpenOwner(int x, int y, int width, int height) {
    m_owner = CreateWindowEx(0, "StatisticsOwner", "main", WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                             GetModuleHandle(nullptr), nullptr);
    EXPECT_NE(m_owner, nullptr);
    ShowWindow(m_owner, SW_SHOW);
    platform::window::PumpMessages(20);
    return platform::window::WidgetForWindow(m_owner)->window()->frameGeometry();
  }

  QRect OpenStatistics() {
    ShowStatisticsWindow(m_owner);
    EXPECT_NE(StatisticsWidget(), nullptr);
    return Now();
  }

  // The window's frame once its layouts have settled (they grow it over a few passes of the
  // loop, each a posted event): the same for three passes in a row, or after 3 s.
  static QRect Now() {
    QRect last;
    int same = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (same < 3 && std::chrono::steady_clock::now() < deadline) {
      platform::window::PumpMessages(5);
      QWidget* w = StatisticsWidget();
      const QRect now = w ? w->frameGeometry() : QRect();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }

  FrameStatistics m_stats{"cam"};
  bool m_present = true;
  HWND m_owner = nullptr;
};

// Beside the main window where there is room (right of it first, else left of it), else over
// it; always wholly on the screen that holds the main window, whichever screen that is.
TEST_F(StatisticsWindowTest, OpensWhollyOnTheMainWindowsScreen) {
  enum class Where { kRight, kLeft, kOver };
  const struct {
    const char* what;
    QRect owner;
    QRect screen;
    Where where;
  } cases[] = {
      {"room on the right", {20, 40, 340, 300}, kLeftScreen, Where::kRight},
      {"at the right edge of the left screen", {600, 40, 420, 300}, kLeftScreen, Where::kLeft},
      {"as wide as most of the screen", {40, 40, 900, 700}, kLeftScreen, Where::kOver},
      {"low on the screen", {20, 600, 340, 160}, kLeftScreen, Where::kRight},
      {"at the left edge of the right screen", {1030, 100, 500, 400}, kRightScreen, Where::kRight},
      {"at the right edge of the right screen", {1024 + 1280 - 520, 300, 500, 400}, kRightScreen, Where::kLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect owner = OpenOwner(c.owner.x(), c.owner.y(), c.owner.width(), c.owner.height());
    ASSERT_TRUE(c.screen.contains(owner)) << Describe(owner);
    const QRect stats = OpenStatistics();
    EXPECT_TRUE(c.screen.contains(stats)) << Describe(stats) << " is not wholly on " << Describe(c.screen);
    EXPECT_GE(stats.height(), 300) << "the window lost its figures";
    switch (c.where) {
      case Where::kRight:
        EXPECT_EQ(stats.left(), owner.right() + 1 + 12) << Describe(stats);
        break;
      case Where::kLeft:
        EXPECT_EQ(stats.right() + 1 + 12, owner.left()) << Describe(stats);
        break;
      case Where::kOver:
        EXPECT_TRUE(stats.intersects(owner)) << Describe(stats);
        break;
    }
    if (c.where != Where::kOver) {
      EXPECT_FALSE(stats.intersects(owner)) << Describe(stats) << " covers the main window " << Describe(owner);
      if (stats.height() <= c.screen.bottom() + 1 - owner.top()) {
        EXPECT_EQ(stats.top(), owner.top());
      }
    }
    CloseStatisticsWindow();
    DestroyWindow(m_owner);
    m_owner = nullptr;
  }
}

// Opened with no device (a few lines), low on the screen: when the figures arrive and it grows,
// it moves up as far as it must to stay wholly on the screen, and stays beside the main window.
TEST_F(StatisticsWindowTest, StaysOnTheScreenWhenItGrows) {
  m_present = false;
  const QRect owner = OpenOwner(20, 560, 340, 200);
  const QRect small = OpenStatistics();
  ASSERT_TRUE(kLeftScreen.contains(small)) << Describe(small);
  m_present = true;
  for (int i = 0; i < 3; ++i) m_stats.BeginFormat({"MJPG", 320 * (i + 1), 240, 30});
  RefreshStatisticsWindow();
  const QRect grown = Now();
  EXPECT_GT(grown.height(), small.height() + 100) << "the figures did not arrive";
  EXPECT_TRUE(kLeftScreen.contains(grown)) << Describe(grown) << " grew off the screen";
  EXPECT_EQ(grown.left(), owner.right() + 1 + 12);
}

// 60 changes between two rates: one "Earlier formats" line, and the window keeps its height.
// 40 distinct formats: a few lines on show, the rest scrolled, the window still on the screen.
TEST_F(StatisticsWindowTest, EarlierFormatsNeitherRepeatNorPushItOffTheScreen) {
  OpenOwner(20, 20, 340, 300);
  const QRect first = OpenStatistics();
  QWidget* window = StatisticsWidget();
  ASSERT_NE(window, nullptr);
  auto* earlier = window->findChild<QLabel*>(QStringLiteral("earlierFormats"));
  auto* area = window->findChild<QScrollArea*>(QStringLiteral("earlierFormatsArea"));
  ASSERT_NE(earlier, nullptr);
  ASSERT_NE(area, nullptr);

  int tallest = 0;
  for (int i = 0; i < 60; ++i) {
    m_stats.BeginFormat({"YUYV", 640, 480, i % 2 ? 30.0 : 15.0});
    RefreshStatisticsWindow();
    const QRect now = Now();
    tallest = std::max(tallest, now.height());
    ASSERT_TRUE(kLeftScreen.contains(now)) << "after change " << i + 1 << ": " << Describe(now);
  }
  EXPECT_EQ(earlier->text().count('\n') + 1, 1) << earlier->text().toStdString();
  EXPECT_LE(tallest, first.height() + 4 * earlier->fontMetrics().lineSpacing())
      << "60 changes between two rates grew the window from " << first.height();

  for (int i = 0; i < 40; ++i) {
    m_stats.BeginFormat({"MJPG", 160 + 16 * i, 120, 30});
    RefreshStatisticsWindow();
    const QRect now = Now();
    ASSERT_TRUE(kLeftScreen.contains(now)) << "after format " << i + 1 << ": " << Describe(now);
  }
  EXPECT_EQ(earlier->text().count('\n') + 1, 41);
  EXPECT_LE(area->height(), 6 * earlier->fontMetrics().lineSpacing()) << "more than a few lines on show";
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the rest of the lines cannot be scrolled to";
  EXPECT_LE(Now().height(), kLeftScreen.height());
}

}  // namespace
