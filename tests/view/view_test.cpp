// The live view inside the program's own main frame and document, on the offscreen platform
// with the test-pattern driver. Ticks are sent as WM_TIMER messages with a test clock that moves
// 100 ms per tick, so every tick grabs a frame.
#include "app/main_frame.h"
#include "app/tavrel_test_app.h"
#include "cameras/drivers/device_choice.h"
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/network_cameras.h"
#include "cameras/pattern/pattern_driver.h"
#include "cameras/v4l2/qsettings_store.h"
#include "frame/tavrel_test_doc.h"
#include "platform/base/diagnostics.h"
#include "platform/capture/capture_driver.h"
#include "platform/capture/driver_source.h"
#include "platform/capture/picture_panel.h"
#include "platform/capture/statistics_window.h"
#include "platform/framework/file_dialog.h"
#include "platform/framework/framework.h"
#include "platform/gdi/gdi.h"
#include "platform/time/time_service.h"
#include "platform/window/window_service.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/support/connect_wait.h"
#include "tests/support/device_popup.h"
#include "tests/support/fake_driver.h"
#include "tests/support/pattern_dialogs.h"
#include "view/tavrel_test_view.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Size {
  int cx;
  int cy;
  friend bool operator==(const Size&, const Size&) = default;
};
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.cx << "x" << s.cy; }

Size ClientSize(const CWnd* wnd) {
  RECT r{};
  wnd->GetClientRect(&r);
  return {r.right - r.left, r.bottom - r.top};
}
Size WindowSize(const CWnd* wnd) {
  RECT r{};
  wnd->GetWindowRect(&r);
  return {r.right - r.left, r.bottom - r.top};
}

// What the view paints, read back from a memory bitmap of the view's client size.
class Rendering {
 public:
  explicit Rendering(CTavrelTestView* view) {
    RECT r{};
    view->GetClientRect(&r);
    m_width = r.right;
    m_height = r.bottom;
    m_dc.CreateCompatibleDC(nullptr);
    m_bitmap.CreateCompatibleBitmap(nullptr, m_width, m_height);
    m_old = m_dc.SelectObject(&m_bitmap);
    m_dc.FillSolidRect(0, 0, m_width, m_height, RGB(255, 255, 255));
    view->OnDraw(&m_dc);
  }
  ~Rendering() { m_dc.SelectObject(m_old); }
  Rendering(const Rendering&) = delete;
  Rendering& operator=(const Rendering&) = delete;

  COLORREF Pixel(int x, int y) const { return m_dc.GetPixel(x, y); }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The pixels of the top-left w x h corner, where the picture is painted.
  std::vector<COLORREF> Corner(int w, int h) const {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(Pixel(x, y));
    return pixels;
  }

 private:
  int m_width = 0;
  int m_height = 0;
  CDC m_dc;
  CBitmap m_bitmap;
  CBitmap* m_old = nullptr;
};

class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_view";
    static char* argv[] = {name, nullptr};
    // Settings (the recent-file list) go to a folder of this test run, not the user's own.
    static std::string config = ::testing::TempDir() + "tavrel-view-test-config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_TRUE(platform::window::InitToolkit(argc, argv));
    platform::framework::RegisterResources(tavrel::res::ProgramResources());
  }

  void SetUp() override {
    platform::time::SetClockForTesting([this] { return m_now; });
    m_devices = std::make_unique<cameras::drivers::DeviceChoice>(Backend());
    platform::capture::SetDriverSource(m_devices.get());
  }

  void TearDown() override {
    capture_test::ResetPatternDialogs();
    platform::capture::CloseStatisticsWindow();
    if (m_frame != nullptr && m_frame->GetSafeHwnd() != nullptr) m_frame->DestroyWindow();
    m_template.reset();
    platform::time::SetClockForTesting({});
    platform::capture::SetDriverSource(nullptr);
    platform::window::SetMessageBoxHook({});
    platform::framework::SetFileDialogHook({});
  }

  // The machine the view's device choice sees: the program's own.
  virtual cameras::drivers::DeviceBackend Backend() { return cameras::drivers::ProgramBackend(); }

  void Open(const char* device) {
    m_devices->SetChoice(device);
    m_template = std::make_unique<CSingleDocTemplate>(IDR_MAINFRAME, RUNTIME_CLASS(CTavrelTestDoc),
                                                      RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CTavrelTestView));
    m_doc = static_cast<CTavrelTestDoc*>(m_template->OpenDocumentFile(nullptr));
    ASSERT_NE(m_doc, nullptr);
    m_frame = m_template->GetFrame();
    ASSERT_NE(m_frame, nullptr);
    m_view = static_cast<CTavrelTestView*>(m_frame->GetActiveView());
    ASSERT_NE(m_view, nullptr);
    m_frame->ShowWindow(SW_SHOW);
    m_frame->UpdateWindow();
  }

  // A new document on the same template, as File > New does.
  void New() { ASSERT_EQ(m_template->OpenDocumentFile(nullptr), m_doc); }

  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      m_now += 100;
      m_view->SendMessage(WM_TIMER, CTavrelTestView::kTimerId, 0);
    }
  }

  // The pattern makes frames on its own thread at its rate and a grab never waits for one:
  // before a tick that must bring a new picture, two frame intervals (at 30 fps) pass.
  static void WaitForNewFrame() { std::this_thread::sleep_for(std::chrono::milliseconds(70)); }

  BOOL Enabled(UINT id) { return m_frame->IsCommandEnabled(id); }

  DWORD m_now = 5000;
  std::unique_ptr<cameras::drivers::DeviceChoice> m_devices;
  std::unique_ptr<CSingleDocTemplate> m_template;
  CTavrelTestDoc* m_doc = nullptr;
  CFrameWnd* m_frame = nullptr;
  CTavrelTestView* m_view = nullptr;
};

// View > Statistics... on the test pattern at 60 frames per second: the window's model shows
// about 60 delivered a second while the view, on its 100 ms loop, shows 10 a second. The main
// window keeps its size and closing the Statistics window changes nothing.
TEST_F(ViewTest, StatisticsWindowShowsThePatternsRateWhileTheViewShowsTen) {
  Open("pattern:160x120x24@60");
  Tick(2);
  const Size client = ClientSize(m_view);
  RECT frameBefore{};
  m_frame->GetWindowRect(&frameBefore);
  EXPECT_TRUE(Enabled(ID_VIEW_STATISTICS));
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_VIEW_STATISTICS));
  ASSERT_TRUE(platform::capture::IsStatisticsWindowOpen());
  cameras::statistics::StatisticsModel* model = platform::capture::StatisticsWindowModelForTesting();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Heading(), "Test pattern: streaming");

  // 2.5 s of the view's loop in real time.
  const auto start = std::chrono::steady_clock::now();
  for (int tick = 1; tick <= 25; ++tick) {
    Tick();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * tick));
  }
  model->Refresh();
  ASSERT_EQ(model->Figures().formats.size(), 1u);
  const cameras::statistics::FormatStatistics& f = model->Figures().formats.back();
  // The pattern's thread may wake late on a loaded machine and skip a frame time, as a
  // camera's sensor would; the device rate from the sequence numbers counts those as well.
  EXPECT_NEAR(f.fpsLastSecond, 60, 6);
  EXPECT_NEAR(f.deviceFps, 60, 0.5);
  EXPECT_NEAR(f.fps, 60, 4);
  EXPECT_EQ(f.format.nominalFps, 60);
  const double seconds = f.seconds;
  EXPECT_NEAR(static_cast<double>(f.shown) / seconds, 10, 1.5) << f.shown << " shown in " << seconds << " s";
  EXPECT_EQ(model->Rows()[0].value, "RGB 24 bits 160 x 120 at 60 fps");
  EXPECT_FALSE(model->Plot().empty());

  EXPECT_EQ(ClientSize(m_view), client) << "the main window keeps its size";
  RECT frameAfter{};
  m_frame->GetWindowRect(&frameAfter);
  EXPECT_EQ(frameAfter.right - frameAfter.left, frameBefore.right - frameBefore.left);
  EXPECT_EQ(frameAfter.bottom - frameAfter.top, frameBefore.bottom - frameBefore.top);

  ASSERT_TRUE(m_frame->ExecuteCommand(ID_VIEW_STATISTICS)) << "a second time raises the same window";
  EXPECT_EQ(platform::capture::StatisticsWindowModelForTesting(), model);
  platform::capture::CloseStatisticsWindow();
  EXPECT_FALSE(platform::capture::IsStatisticsWindowOpen());
  EXPECT_EQ(platform::capture::StatisticsWindowModelForTesting(), nullptr);
  Tick(2);
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(ClientSize(m_view), client);
}

// The Statistics window's Picture tab on the test pattern: every shown frame is analysed while
// the window is open and none after it closed; the luma histogram has its peaks at the eight
// bars' levels (BT.709 luma of white, yellow, cyan, green, magenta, red, blue, black), and the
// overlays go on and off over the view without changing what the view paints from the picture.
TEST_F(ViewTest, PictureTabAnalysesShownFramesOnlyWhileOpen) {
  Open("pattern:160x120x24");
  Tick(2);
  EXPECT_EQ(platform::capture::PictureModelForTesting(), nullptr);
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_VIEW_STATISTICS));
  cameras::statistics::PictureModel* model = platform::capture::PictureModelForTesting();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Frames(), 0);
  for (int i = 0; i < 3; ++i) {
    WaitForNewFrame();
    Tick();
  }
  ASSERT_EQ(model->Frames(), 3);
  const cameras::statistics::PictureFigures& f = model->Figures();
  ASSERT_TRUE(f.valid);
  EXPECT_EQ(f.width, 160);
  EXPECT_EQ(f.height, 120);
  EXPECT_EQ(f.step, 1);
  const int barPixels = 20 * 90;  // a bar: 160 / 8 columns, 3 / 4 of 120 rows
  for (const int level : {255, 237, 201, 182, 73, 54, 18, 0}) {
    // The moving square and the frame counter cover part of one or two bars.
    EXPECT_GE(f.histogram[cameras::statistics::kLuma][level], barPixels / 2) << "no peak at " << level;
  }
  for (const int level : {100, 130, 160, 220}) {
    EXPECT_LT(f.histogram[cameras::statistics::kLuma][level], barPixels / 10) << "a peak at " << level;
  }
  EXPECT_EQ(model->Rows()[0].value, "160 x 120, every pixel");

  const Rendering plain(m_view);
  platform::capture::SetPictureOverlaysForTesting(true, true);
  WaitForNewFrame();
  Tick();
  EXPECT_TRUE(platform::capture::PictureOverlayShownForTesting());
  EXPECT_EQ(Rendering(m_view).Corner(160, 120).size(), plain.Corner(160, 120).size());
  platform::capture::SetPictureOverlaysForTesting(false, false);
  EXPECT_FALSE(platform::capture::PictureOverlayShownForTesting());

  platform::capture::CloseStatisticsWindow();
  EXPECT_EQ(platform::capture::PictureModelForTesting(), nullptr);
  Tick(2);
  EXPECT_TRUE(m_view->HasCaptureWindow());
}

// A button of the open Statistics window, by its object name.
QPushButton* StatisticsButton(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QLatin1String("statisticsWindow")) continue;
    return w->findChild<QPushButton*>(QLatin1String(name));
  }
  return nullptr;
}

// The frame log's cells, one vector per line.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    lines.push_back(cells);
  }
  return lines;
}

// The Statistics window's Reset and "Save Frame Log..." on the test pattern at 60 fps, pressed
// as the user presses them. Reset starts every figure again: no frame shown and at most the
// frames of the moment since; then the view shows ten frames. The frame log saved then has the
// header and one row per frame since the Reset, no older one: sequence numbers after the last
// one counted before it, each row's skipped count the gap to the row before, timestamps between
// the Reset and the save on the monotonic clock, the pattern's bytes, and exactly the ten frames
// the view showed marked shown, each with a convert time. A folder that does not exist is said
// in a box; a cancelled dialog writes nothing.
TEST_F(ViewTest, StatisticsResetStartsAgainAndSaveFrameLogWritesARowPerFrame) {
  Open("pattern:160x120x24@60");
  Tick(2);
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_VIEW_STATISTICS));
  cameras::statistics::StatisticsModel* model = platform::capture::StatisticsWindowModelForTesting();
  ASSERT_NE(model, nullptr);
  QPushButton* reset = StatisticsButton("resetButton");
  QPushButton* save = StatisticsButton("saveFrameLogButton");
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(reset->text().toStdString(), "Reset");
  EXPECT_EQ(save->text().toStdString(), "Save Frame Log...");
  std::vector<std::string> boxes;
  platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
    boxes.push_back(call.text);
    return IDOK;
  });

  for (int i = 0; i < 10; ++i) {
    WaitForNewFrame();
    Tick();
  }
  model->Refresh();
  ASSERT_EQ(model->Figures().formats.size(), 1u);
  const cameras::statistics::FormatStatistics before = model->Figures().formats.back();
  ASSERT_GE(before.shown, 10u);
  ASSERT_GT(before.delivered, 30u);
  ASSERT_TRUE(before.haveSequence);

  const std::int64_t resetNs = cameras::statistics::MonotonicNowNs();
  reset->click();  // the window reads the figures again at once
  ASSERT_EQ(model->Figures().formats.size(), 1u);
  const cameras::statistics::FormatStatistics& afterReset = model->Figures().formats.back();
  EXPECT_EQ(afterReset.shown, 0u);
  EXPECT_LE(afterReset.delivered, 3u) << "frames from before the Reset are still counted";
  EXPECT_EQ(afterReset.format, before.format);
  EXPECT_EQ(model->Figures().disconnects, 0u);

  // Each tick comes once the pattern has made a frame since the last one (read from the
  // window's model, so that a thread woken late on a loaded machine cannot make a tick grab
  // nothing): every tick shows a frame.
  constexpr int kShown = 10;
  for (int i = 0; i < kShown; ++i) {
    model->Refresh();
    const std::uint32_t last = model->Figures().formats.back().lastSequence;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (model->Figures().formats.back().lastSequence == last && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      model->Refresh();
    }
    Tick();
  }
  model->Refresh();
  const std::uint64_t deliveredBeforeSave = model->Figures().formats.back().delivered;
  EXPECT_EQ(model->Figures().formats.back().shown, static_cast<std::uint64_t>(kShown));

  const std::string path = ::testing::TempDir() + "tavrel-view-frames.csv";
  std::remove(path.c_str());
  std::vector<platform::framework::FileDialogCall> dialogs;
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall& call, std::string& chosen) {
    dialogs.push_back(call);
    chosen = path;
    return IDOK;
  });
  save->click();
  const std::int64_t savedNs = cameras::statistics::MonotonicNowNs();
  model->Refresh();
  const std::uint64_t deliveredAfterSave = model->Figures().formats.back().delivered;
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].open);
  EXPECT_EQ(dialogs[0].defaultExt, "csv");
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  const std::vector<std::vector<std::string>> csv = ReadCsv(path);
  ASSERT_GE(csv.size(), 2u);
  const std::vector<std::string> header{"sequence",     "timestamp_ns", "interval_ms",  "skipped_before", "bytes_total",
                                        "bytes_plane0", "bytes_plane1", "bytes_plane2", "bytes_plane3",   "flags",
                                        "kind",         "convert_ms",   "shown"};
  ASSERT_EQ(csv[0], header);
  const std::size_t rows = csv.size() - 1;
  EXPECT_GE(rows, deliveredBeforeSave);
  EXPECT_LE(rows, deliveredAfterSave);
  // No more rows than 60 frames a second give from the Reset to the save.
  EXPECT_LE(static_cast<double>(rows), static_cast<double>(savedNs - resetNs) / 1e9 * 60 + 2);
  int shown = 0;
  long long previous = before.lastSequence;
  for (std::size_t i = 1; i < csv.size(); ++i) {
    const std::vector<std::string>& r = csv[i];
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_EQ(r.size(), header.size());
    const long long sequence = std::stoll(r[0]);
    const long long timestamp = std::stoll(r[1]);
    EXPECT_GT(sequence, previous) << "a frame from before the Reset, or out of order";
    if (i > 1) {
      EXPECT_EQ(std::stoll(r[3]), sequence - previous - 1) << "the skipped count is not the gap";
    }
    previous = sequence;
    EXPECT_GE(timestamp, resetNs - 20'000'000) << "a frame made before the Reset";
    EXPECT_LE(timestamp, savedNs);
    EXPECT_EQ(r[4], std::to_string(160 * 120 * 3));
    EXPECT_EQ(r[5], r[4]);
    EXPECT_EQ(r[6], "");
    EXPECT_EQ(r[10], "good");
    if (r[12] == "1") {
      ++shown;
      EXPECT_FALSE(r[11].empty()) << "a shown frame without its convert time";
    } else {
      EXPECT_EQ(r[12], "0");
      EXPECT_TRUE(r[11].empty());
    }
  }
  EXPECT_EQ(shown, kShown);
  EXPECT_EQ(csv[1][2], "") << "the first row after the Reset has no interval";

  const std::string nowhere = ::testing::TempDir() + "tavrel-no-such-folder/frames.csv";
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall&, std::string& chosen) {
    chosen = nowhere;
    return IDOK;
  });
  save->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The frame log could not be written to " + nowhere + ".");

  std::remove(path.c_str());
  platform::framework::SetFileDialogHook(
      [](const platform::framework::FileDialogCall&, std::string&) { return IDCANCEL; });
  save->click();
  EXPECT_FALSE(std::filesystem::exists(path)) << "a cancelled dialog wrote the log";
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ViewTest, StatisticsWindowWithoutADeviceSaysSo) {
  Open("/dev/tavrel-no-such-camera");
  ASSERT_FALSE(m_view->HasCaptureWindow());
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_VIEW_STATISTICS));
  cameras::statistics::StatisticsModel* model = platform::capture::StatisticsWindowModelForTesting();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Heading(), "No capture device");
  EXPECT_TRUE(model->Rows().empty());
}

// The view grabs on its own 100 ms timer: the timer runs at that period, and left to the message
// loop (no tick sent by the test) it brings the first picture.
TEST_F(ViewTest, TheViewsOwnTimerTicksEvery100Milliseconds) {
  Open("pattern:160x120x24");
  ASSERT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(platform::window::TimerPeriodForTesting(m_view->GetSafeHwnd(), CTavrelTestView::kTimerId), 100u);
  ASSERT_EQ(m_doc->m_image.GetSafeHandle(), nullptr);
  platform::time::SetClockForTesting({});  // the real clock, as the program runs
  for (int i = 0; i < 100 && m_doc->m_image.GetSafeHandle() == nullptr; ++i) platform::window::PumpMessages(20);
  EXPECT_NE(m_doc->m_image.GetSafeHandle(), nullptr) << "no tick in 2 s";
}

TEST_F(ViewTest, SecondFrameFitsViewAndFrameToTheFrameSize) {
  Open("pattern:160x120x24");
  ASSERT_TRUE(m_view->HasCaptureWindow());
  const Size before = ClientSize(m_view);
  ASSERT_NE(before, (Size{160, 120})) << "the frame must start at another size for this test";

  Tick();  // the first frame only fills the picture
  EXPECT_NE(m_doc->m_image.GetSafeHandle(), nullptr);
  EXPECT_EQ(ClientSize(m_view), before);

  Tick();
  EXPECT_EQ(ClientSize(m_view), (Size{160, 120}));
  // The frame wraps the view: its client area is the view's whole window.
  EXPECT_EQ(ClientSize(m_frame), WindowSize(m_view));
  RECT frameRect{};
  RECT viewRect{};
  m_frame->GetWindowRect(&frameRect);
  m_view->GetWindowRect(&viewRect);
  EXPECT_LE(frameRect.left, viewRect.left);
  EXPECT_LE(frameRect.top, viewRect.top);
  EXPECT_GE(frameRect.right, viewRect.right);
  EXPECT_GE(frameRect.bottom, viewRect.bottom);
  EXPECT_EQ(frameRect.right - viewRect.right, viewRect.left - frameRect.left) << "no status bar or tool bar";

  // The picture is painted at (0, 0): the pattern's black counter box, then the white bar.
  Rendering r(m_view);
  EXPECT_EQ(r.Pixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(r.Pixel(10, 60), RGB(255, 255, 255));
  EXPECT_EQ(r.Pixel(159, 119), RGB(255, 255, 255));  // the grey ramp's right end
}

TEST_F(ViewTest, AcceptedFormatDialogResizesAtOnce) {
  Open("pattern:160x120x24");
  Tick(2);
  ASSERT_EQ(ClientSize(m_view), (Size{160, 120}));
  ASSERT_TRUE(Enabled(ID_CAPTURE_FORMAT));
  ASSERT_TRUE(Enabled(ID_CAPTURE_SOURCE));

  capture_test::ScriptPatternFormatDialog([](cameras::pattern::PatternFormatModel& form) {
    const auto items = form.SizeItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == "320 x 240") form.SetSizeIndex(static_cast<int>(i));
    }
    return true;
  });
  EXPECT_TRUE(m_frame->ExecuteCommand(ID_CAPTURE_FORMAT));
  // No tick in between: the command itself fits the windows.
  EXPECT_EQ(ClientSize(m_view), (Size{320, 240}));
  EXPECT_EQ(ClientSize(m_frame), WindowSize(m_view));

  // A cancelled dialog changes nothing.
  capture_test::ScriptPatternFormatDialog([](cameras::pattern::PatternFormatModel& form) {
    form.SetSizeIndex(0);
    return false;
  });
  m_frame->ExecuteCommand(ID_CAPTURE_FORMAT);
  Tick(2);
  EXPECT_EQ(ClientSize(m_view), (Size{320, 240}));
}

TEST_F(ViewTest, SourceCommandRunsTheDriversSourceDialog) {
  Open("pattern:160x120x24");
  Tick(2);
  ASSERT_EQ(Rendering(m_view).Pixel(70, 60), RGB(0, 255, 0)) << "the green bar";
  int shown = 0;
  capture_test::ScriptPatternSourceDialog([&shown](cameras::pattern::PatternSourceModel& form) {
    ++shown;
    const auto items = form.PatternItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == "Solid grey") form.SetPatternIndex(static_cast<int>(i));
    }
    return true;
  });
  EXPECT_TRUE(m_frame->ExecuteCommand(ID_CAPTURE_SOURCE));
  EXPECT_EQ(shown, 1);
  WaitForNewFrame();
  Tick();
  EXPECT_EQ(Rendering(m_view).Pixel(70, 60), RGB(128, 128, 128)) << "the chosen pattern is shown";
  EXPECT_EQ(ClientSize(m_view), (Size{160, 120}));
}

TEST_F(ViewTest, WithoutDeviceShowsGreyCentredNoticeAndGreysFormatAndSource) {
  Open("/nonexistent/video9");
  EXPECT_FALSE(m_view->HasCaptureWindow());
  EXPECT_FALSE(Enabled(ID_CAPTURE_FORMAT));
  EXPECT_FALSE(Enabled(ID_CAPTURE_SOURCE));
  EXPECT_FALSE(m_frame->ExecuteCommand(ID_CAPTURE_FORMAT));

  const Size size = ClientSize(m_view);
  Tick(3);  // ticks do nothing
  EXPECT_EQ(m_doc->m_image.GetSafeHandle(), nullptr);
  EXPECT_EQ(ClientSize(m_view), size);

  Rendering r(m_view);
  const COLORREF grey = GetSysColor(COLOR_BTNSHADOW);
  ASSERT_NE(grey, RGB(255, 255, 255));
  int left = r.Width(), right = -1, top = r.Height(), bottom = -1, count = 0;
  for (int y = 0; y < r.Height(); ++y) {
    for (int x = 0; x < r.Width(); ++x) {
      const COLORREF c = r.Pixel(x, y);
      if (c == RGB(255, 255, 255)) continue;
      EXPECT_EQ(c, grey) << "at " << x << "," << y << ": the notice is drawn in one colour, transparently";
      if (c != grey) return;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GT(count, 300) << "no notice text";
  EXPECT_NEAR((left + right) / 2.0, r.Width() / 2.0, 3.0);
  EXPECT_NEAR((top + bottom) / 2.0, r.Height() / 2.0, 4.0);
  // One line of 24-pixel text: taller than the 16-pixel default font, and about as wide as the
  // sentence in a proportional sans face.
  EXPECT_GE(bottom - top + 1, 14);
  EXPECT_LE(bottom - top + 1, 26);
  EXPECT_GT(right - left + 1, 300);
}

TEST_F(ViewTest, NewRetriesTheConnection) {
  Open("/nonexistent/video9");
  ASSERT_FALSE(m_view->HasCaptureWindow());
  m_devices->SetChoice("pattern:160x120x24");
  New();
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_TRUE(Enabled(ID_CAPTURE_FORMAT));
  Tick(2);
  EXPECT_EQ(ClientSize(m_view), (Size{160, 120}));
}

TEST_F(ViewTest, FirstFrameShowsEvenInPauseThenPauseFreezesAndNewResumes) {
  Open("pattern:160x120x24");
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_PROC_PAUSE));
  Tick();
  ASSERT_NE(m_doc->m_image.GetSafeHandle(), nullptr) << "the first frame is shown whatever the mode";
  const std::vector<COLORREF> paused = Rendering(m_view).Corner(160, 120);
  Tick(3);
  EXPECT_EQ(Rendering(m_view).Corner(160, 120), paused) << "Pause keeps the picture";

  New();  // back to Viewer
  WaitForNewFrame();
  Tick();
  EXPECT_NE(Rendering(m_view).Corner(160, 120), paused) << "after New the picture moves again";
}

// The program's own application object (theApp) starts the program as main() does: the main
// frame with the caption, the view and the document, and routes New to the framework.
TEST_F(ViewTest, ApplicationStartsUntitledMainWindowAndRoutesCommands) {
  theApp.Devices().SetChoice("pattern:160x120x24");
  ASSERT_EQ(AfxGetApp(), &theApp);
  ASSERT_TRUE(theApp.InitInstance());
  EXPECT_EQ(platform::capture::CurrentDriverSource(), &theApp.Devices()) << "the application's choice is the source";
  m_frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  ASSERT_NE(m_frame, nullptr);
  m_view = dynamic_cast<CTavrelTestView*>(m_frame->GetActiveView());
  ASSERT_NE(m_view, nullptr);
  m_doc = m_view->GetDocument();
  ASSERT_NE(dynamic_cast<CTavrelTestDoc*>(static_cast<CDocument*>(m_doc)), nullptr);
  EXPECT_EQ(GetWindowTextString(m_frame->GetSafeHwnd()), "Untitled - TavrelTest");
  EXPECT_TRUE(m_frame->IsWindowVisible());
  EXPECT_TRUE(m_view->HasCaptureWindow());

  // Commands with no handler anywhere (their accelerators Ctrl+X, Ctrl+V, Ctrl+Z, F6 and
  // Shift+F6 exist) are disabled and do nothing.
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO, ID_NEXT_PANE, ID_PREV_PANE}) {
    EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(m_frame->ExecuteCommand(id)) << id;
  }
  EXPECT_TRUE(Enabled(ID_APP_ABOUT));
  EXPECT_TRUE(Enabled(ID_FILE_OPEN));

  // New (Ctrl+N) reaches the application and returns the document to Viewer.
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_PROC_PAUSE));
  ASSERT_EQ(m_doc->m_mode, ModePause);
  EXPECT_TRUE(m_frame->ExecuteCommand(ID_FILE_NEW));
  EXPECT_EQ(m_doc->m_mode, ModeViewer);
  EXPECT_EQ(GetWindowTextString(m_frame->GetSafeHwnd()), "Untitled - TavrelTest");

  // The recent-file list keeps the last four files, in the settings of the AppWizard's
  // organisation name: XDG_CONFIG_HOME/Local AppWizard-Generated Applications/<application>.conf
  // (or ....conf itself where the application has no name of its own yet).
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  for (int i = 0; i < 6; ++i) theApp.AddToRecentFileList((config + "/shot" + std::to_string(i) + ".bmp").c_str());
  const std::vector<std::string> expected{config + "/shot5.bmp", config + "/shot4.bmp", config + "/shot3.bmp",
                                          config + "/shot2.bmp"};
  EXPECT_EQ(theApp.RecentFiles(), expected);
  std::string written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(config)) {
    const std::string relative = std::filesystem::relative(entry.path(), config).string();
    if (!entry.is_regular_file() || relative.rfind("Local AppWizard-Generated Applications", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::ostringstream text;
    text << in.rdbuf();
    written += text.str();
  }
  EXPECT_NE(written.find("shot2.bmp"), std::string::npos) << written;
  EXPECT_EQ(written.find("shot1.bmp"), std::string::npos) << written;
}

}  // namespace

// File > Device on a fake machine: a device list of the test's own, a remembered camera, and
// for each device string a driver of its own size (sizes the pattern offers) with its own
// counters, so a test sees which device is connected and how often. Message boxes are recorded.
class DeviceMenuTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
      m_boxes.push_back(call.text);
      return IDOK;
    });
  }
  cameras::drivers::DeviceBackend Backend() override {
    cameras::drivers::DeviceBackend backend;
    backend.listDevices = [this] { return m_list; };
    backend.makeDriver = [this](const std::string& device) -> std::unique_ptr<platform::capture::CaptureDriver> {
      const auto size = m_sizes.find(device);
      if (size == m_sizes.end()) return nullptr;
      cameras::pattern::PatternSettings settings;
      settings.format = {size->second.cx, size->second.cy, 24};
      return std::make_unique<capture_test::FakeDriver>(State(device), settings);
    };
    backend.rememberedCamera = [this] { return m_remembered; };
    backend.rememberCamera = [this](const std::string& path) {
      m_remembered = path;
      m_rememberWrites.push_back(path);
    };
    return backend;
  }
  std::shared_ptr<capture_test::DriverState> State(const std::string& device) {
    auto& state = m_states[device];
    if (!state) state = std::make_shared<capture_test::DriverState>();
    return state;
  }
  static cameras::drivers::CaptureDeviceInfo Camera(const std::string& path, const std::string& whyNot = "") {
    return {path, "Fake Cam", "", whyNot.empty(), whyNot};
  }
  // The popup as it would open now.
  using Shown = capture_test::ShownItem;
  std::vector<Shown> OpenPopup() { return capture_test::OpenDevicePopup(m_frame); }
  UINT PatternItem() {
    const std::vector<Shown> shown = OpenPopup();
    return shown.empty() ? 0 : shown.back().id;
  }

  std::map<std::string, SIZE> m_sizes = {
      {"pattern:160x120x24", {160, 120}},
      {"pattern", {640, 480}},
      {"/dev/fake-a", {320, 240}},
      {"/dev/fake-b", {160, 120}},
  };
  std::map<std::string, std::shared_ptr<capture_test::DriverState>> m_states;
  std::vector<cameras::drivers::CaptureDeviceInfo> m_list;  // no camera unless a test lists some
  std::string m_remembered;
  std::vector<std::string> m_rememberWrites;
  std::vector<std::string> m_boxes;
};

// A pixel of a packed 24- or 32-bit DIB, as the GDI's COLORREF.
COLORREF DibPixel(const BYTE* dib, int x, int y) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  const int bytesPerPixel = h.biBitCount / 8;
  const int stride = (h.biWidth * bytesPerPixel + 3) & ~3;
  const int row = h.biHeight > 0 ? h.biHeight - 1 - y : y;
  const BYTE* p = dib + h.biSize + 4 * h.biClrUsed + static_cast<std::size_t>(row) * stride + x * bytesPerPixel;
  return RGB(p[2], p[1], p[0]);
}

// The top-left w x h corner of pattern frame `n` as the view would paint it.
std::vector<COLORREF> PatternCorner(const cameras::pattern::PatternSettings& settings, std::uint32_t n, int w, int h) {
  const BITMAPINFOHEADER header = cameras::pattern::PatternHeader(settings.format);
  std::vector<BYTE> dib(sizeof header + cameras::pattern::PatternImageBytes(settings.format));
  std::memcpy(dib.data(), &header, sizeof header);
  cameras::pattern::RenderPatternFrame(settings, n, dib.data() + sizeof header);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back(DibPixel(dib.data(), x, y));
  return pixels;
}

// The first frame and, in Viewer mode, every new frame go from the driver's memory straight into
// the picture, and in Pause a new frame is ignored, without a copy in the capture buffer;
// whatever reads the frame later sees the one that came last: a Pixel Data tick with no new
// frame, Viewer after Pause, Edit > Copy.
class FrameHandOverTest : public DeviceMenuTest {
 protected:
  // The frame the driver delivered last and the picture's corner it must show.
  std::uint32_t LastFrame() { return State("pattern:160x120x24")->pattern->LastFrameNumber(); }
  std::vector<COLORREF> Expected(std::uint32_t n) {
    return PatternCorner(State("pattern:160x120x24")->pattern->Settings(), n, 160, 120);
  }
  std::vector<COLORREF> Shown() { return Rendering(m_view).Corner(160, 120); }
};

TEST_F(FrameHandOverTest, LaterReadersOfTheFrameSeeTheOneTakenStraight) {
  Open("pattern:160x120x24");
  const auto state = State("pattern:160x120x24");
  Tick();  // the first frame: straight into a new picture
  ASSERT_NE(m_doc->m_image.GetSafeHandle(), nullptr);
  ASSERT_EQ(LastFrame(), 0u);
  EXPECT_EQ(Shown(), Expected(0));
  Tick();  // Viewer: straight into the picture
  ASSERT_EQ(LastFrame(), 1u);
  ASSERT_NE(Expected(1), Expected(0)) << "the frames differ";
  EXPECT_EQ(Shown(), Expected(1));

  // Pixel Data with no new frame: the pass runs on the frame shown, not on the one before it.
  state->grabFails = true;
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_PROC_PIXELDATA));
  testing::internal::CaptureStdout();
  Tick();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Getting data"), std::string::npos);
  EXPECT_EQ(Shown(), Expected(1)) << "24-bit frames come out of the pass unchanged";

  // Pause ignores a new frame; Viewer with no new frame after it shows that frame.
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_PROC_VIEWER));
  state->grabFails = false;
  Tick();
  ASSERT_EQ(LastFrame(), 2u);
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_PROC_PAUSE));
  Tick();
  ASSERT_EQ(LastFrame(), 3u);
  EXPECT_EQ(Shown(), Expected(2)) << "Pause keeps the picture";
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_PROC_VIEWER));
  state->grabFails = true;
  Tick();
  EXPECT_EQ(Shown(), Expected(3)) << "the frame that came during Pause";

  // Copy after a frame taken straight: the clipboard holds that frame.
  state->grabFails = false;
  Tick();
  ASSERT_EQ(LastFrame(), 4u);
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_EDIT_COPY));
  const std::vector<BYTE> clip = platform::window::ClipboardDibForTesting();
  ASSERT_GE(clip.size(), sizeof(BITMAPINFOHEADER));
  std::vector<COLORREF> copied;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) copied.push_back(DibPixel(clip.data(), x, y));
  EXPECT_EQ(copied, Expected(4));
}

// With the pattern connected and no camera, the popup is the separator and "Test pattern",
// checked; choosing it again changes nothing.
TEST_F(DeviceMenuTest, PatternIsCheckedAndChoosingItAgainChangesNothing) {
  Open("pattern:160x120x24");
  Tick(2);
  ASSERT_EQ(ClientSize(m_view), (Size{160, 120}));
  const std::vector<Shown> shown = OpenPopup();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2].text, "-");
  EXPECT_EQ(shown.back(), (Shown{"Test pattern", shown.back().id, true, true}));
  EXPECT_GE(shown.back().id, ID_CAPTURE_DEVICE_FIRST);
  EXPECT_LE(shown.back().id, ID_CAPTURE_DEVICE_LAST);

  const auto pattern = State("pattern:160x120x24");
  EXPECT_TRUE(m_frame->ExecuteCommand(shown.back().id));
  EXPECT_EQ(pattern->connects, 1);
  EXPECT_EQ(pattern->disconnects, 0);
  EXPECT_NE(m_doc->m_image.GetSafeHandle(), nullptr) << "the picture stays";
  EXPECT_EQ(ClientSize(m_view), (Size{160, 120}));
  EXPECT_EQ(m_devices->Choice(), "pattern:160x120x24");
}

// Switching disconnects the current driver and connects the chosen one as driver 0: the
// windows fit the new size at once, and the picture starts with the new device's first frame.
TEST_F(DeviceMenuTest, SwitchingConnectsTheChosenDeviceAndFitsAtOnce) {
  Open("pattern:160x120x24");
  Tick(2);
  ASSERT_TRUE(m_view->SwitchDevice("/dev/fake-a"));
  EXPECT_EQ(State("pattern:160x120x24")->disconnects, 1);
  EXPECT_FALSE(State("pattern:160x120x24")->alive);
  EXPECT_TRUE(State("/dev/fake-a")->connected);
  EXPECT_EQ(ClientSize(m_view), (Size{320, 240})) << "no tick in between";
  EXPECT_EQ(ClientSize(m_frame), WindowSize(m_view));
  EXPECT_EQ(m_doc->m_image.GetSafeHandle(), nullptr);
  Tick();
  EXPECT_EQ(m_doc->m_image.GetSize().cx, 320);
  EXPECT_EQ(m_doc->m_image.GetSize().cy, 240);
  EXPECT_EQ(m_view->ConnectedDevice().kind, cameras::devices::ConnectedDevice::Kind::kCamera);
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-a");

  // The pattern is no longer checked (the fake camera has no node, so it is not listed).
  // Choosing the pattern connects the default pattern.
  std::vector<Shown> shown = OpenPopup();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.back().text, "Test pattern");
  EXPECT_FALSE(shown.back().checked);
  ASSERT_TRUE(m_frame->ExecuteCommand(shown.back().id));
  EXPECT_EQ(State("/dev/fake-a")->disconnects, 1);
  EXPECT_EQ(ClientSize(m_view), (Size{640, 480}));
  shown = OpenPopup();
  EXPECT_TRUE(shown.back().checked);
  EXPECT_EQ(m_view->ConnectedDevice().kind, cameras::devices::ConnectedDevice::Kind::kPattern);
}

// With the Statistics window open, a switch reads the figures again at once: the window shows the
// new device's (fresh) figures without waiting for its next second.
TEST_F(DeviceMenuTest, SwitchingRefreshesAnOpenStatisticsWindowAtOnce) {
  Open("pattern:160x120x24");
  Tick(2);
  ASSERT_TRUE(m_frame->ExecuteCommand(ID_VIEW_STATISTICS));
  cameras::statistics::StatisticsModel* model = platform::capture::StatisticsWindowModelForTesting();
  ASSERT_NE(model, nullptr);
  const int before = model->Refreshes();
  ASSERT_TRUE(m_view->SwitchDevice("/dev/fake-a"));
  EXPECT_EQ(model->Refreshes(), before + 1);
  EXPECT_TRUE(model->HasDevice());
  EXPECT_EQ(model->Figures().device, "Fake");
}

// A device that does not connect leaves the one before connected (and chosen).
TEST_F(DeviceMenuTest, FailedSwitchConnectsThePreviousDeviceAgain) {
  Open("/dev/fake-a");
  Tick(2);
  State("/dev/fake-b")->connectFails = true;
  EXPECT_FALSE(m_view->SwitchDevice("/dev/fake-b"));
  EXPECT_EQ(State("/dev/fake-b")->connects, 1);
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_TRUE(State("/dev/fake-a")->connected);
  EXPECT_EQ(State("/dev/fake-a")->connects, 2);
  EXPECT_EQ(m_devices->Choice(), "/dev/fake-a");
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-a");
  EXPECT_EQ(ClientSize(m_view), (Size{320, 240}));
}

// With nothing connected, a device that appears is connected at once; while one is connected,
// arrivals and removals change nothing.
TEST_F(DeviceMenuTest, ArrivalConnectsOnlyWhenNothingIsConnected) {
  State("/dev/fake-b")->connectFails = true;
  Open("/dev/fake-b");
  ASSERT_FALSE(m_view->HasCaptureWindow());
  EXPECT_EQ(State("/dev/fake-b")->connects, 2) << "tried once more at start";
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_FALSE(m_view->HasCaptureWindow());
  EXPECT_EQ(State("/dev/fake-b")->connects, 2);

  State("/dev/fake-b")->connectFails = false;
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(ClientSize(m_view), (Size{160, 120})) << "no tick in between";
  EXPECT_TRUE(Enabled(ID_CAPTURE_FORMAT));

  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
  EXPECT_EQ(State("/dev/fake-b")->connects, 3);
  EXPECT_EQ(State("/dev/fake-b")->disconnects, 0);
}

// Cameras that arrive while nothing is connected are connected in the order of the start: the
// remembered one first when it is among them, else the first; what is remembered changes only
// when the user chooses a camera.
TEST_F(DeviceMenuTest, ArrivalConnectsTheRememberedCameraFirstAndRemembersNothing) {
  m_remembered = "/dev/fake-b";
  Open("");
  ASSERT_FALSE(m_view->HasCaptureWindow()) << "no camera at start";

  m_list = {Camera("/dev/fake-a"), Camera("/dev/fake-b")};
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  ASSERT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-b");
  EXPECT_EQ(State("/dev/fake-a")->connects, 0);
  EXPECT_EQ(ClientSize(m_view), (Size{160, 120}));
  EXPECT_TRUE(m_rememberWrites.empty());
  std::vector<Shown> shown = OpenPopup();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_FALSE(shown[0].checked);
  EXPECT_TRUE(shown[1].checked);

  // Gone again and back without the remembered one: the first camera, still not remembered.
  m_frame->DestroyWindow();
  m_frame = nullptr;
  m_list.clear();
  Open("");
  ASSERT_FALSE(m_view->HasCaptureWindow());
  m_list = {Camera("/dev/fake-a")};
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-a");
  EXPECT_TRUE(m_rememberWrites.empty());
  EXPECT_EQ(m_remembered, "/dev/fake-b");

  // A camera the user chooses is remembered.
  m_list = {Camera("/dev/fake-a"), Camera("/dev/fake-b")};
  shown = OpenPopup();
  ASSERT_EQ(shown.size(), 4u);
  ASSERT_TRUE(m_frame->ExecuteCommand(shown[1].id));
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-b");
  EXPECT_EQ(m_rememberWrites, (std::vector<std::string>{"/dev/fake-b"}));
  EXPECT_TRUE(m_boxes.empty());
}

// When the chosen camera is not the one that came, the first camera that connects is
// connected without becoming the choice.
TEST_F(DeviceMenuTest, ArrivalWithTheChosenCameraAbsentConnectsTheFirstThatWorks) {
  Open("/dev/fake-missing");
  ASSERT_FALSE(m_view->HasCaptureWindow());
  State("/dev/fake-a")->connectFails = true;
  m_list = {Camera("/dev/fake-a"), Camera("/dev/fake-b")};
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  ASSERT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(State("/dev/fake-a")->connects, 1);
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-b");
  EXPECT_EQ(m_devices->Choice(), "/dev/fake-missing");
  EXPECT_TRUE(m_rememberWrites.empty());
}

// A camera chosen from a list that went stale (unplugged, or busy since the list was read) is
// not tried: the current camera stays connected with its picture and a box says why. One that
// fails to open anyway gets a box too, with the current camera connected again.
TEST_F(DeviceMenuTest, StaleListChoiceKeepsTheCurrentCameraAndSaysWhy) {
  m_list = {Camera("/dev/fake-a"), Camera("/dev/fake-b")};
  Open("/dev/fake-a");
  Tick(2);
  ASSERT_EQ(ClientSize(m_view), (Size{320, 240}));
  struct Case {
    const char* name;
    std::vector<cameras::drivers::CaptureDeviceInfo> now;  // the list when the item is chosen
    bool opens;
    const char* box;
  };
  const Case cases[] = {
      {"unplugged",
       {Camera("/dev/fake-a")},
       true,
       "The camera Fake Cam (/dev/fake-b) is no longer connected. The current device stays connected."},
      {"busy now",
       {Camera("/dev/fake-a"), Camera("/dev/fake-b", "busy")},
       true,
       "The camera Fake Cam (/dev/fake-b) can not be used now: it is busy (another program is using it). The "
       "current device stays connected."},
      {"no permission now",
       {Camera("/dev/fake-a"), Camera("/dev/fake-b", "no permission")},
       true,
       "The camera Fake Cam (/dev/fake-b) can not be used now: no permission. The current device stays connected."},
      {"fails to open",
       {Camera("/dev/fake-a"), Camera("/dev/fake-b")},
       false,
       "The camera Fake Cam (/dev/fake-b) could not be opened. The current device stays connected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_list = {Camera("/dev/fake-a"), Camera("/dev/fake-b")};
    const std::vector<Shown> shown = OpenPopup();
    ASSERT_EQ(shown.size(), 4u);
    ASSERT_TRUE(shown[1].enabled);
    m_list = c.now;
    State("/dev/fake-b")->connectFails = !c.opens;
    const int connectsA = State("/dev/fake-a")->connects;
    const int connectsB = State("/dev/fake-b")->connects;
    m_boxes.clear();
    m_frame->ExecuteCommand(shown[1].id);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], c.box);
    EXPECT_TRUE(m_view->HasCaptureWindow());
    EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-a");
    EXPECT_EQ(m_devices->Choice(), "/dev/fake-a");
    EXPECT_TRUE(State("/dev/fake-a")->connected);
    if (c.opens) {
      EXPECT_EQ(State("/dev/fake-b")->connects, connectsB) << "a camera known to be unusable is not tried";
      EXPECT_EQ(State("/dev/fake-a")->connects, connectsA) << "the current camera is not disconnected";
      EXPECT_NE(m_doc->m_image.GetSafeHandle(), nullptr) << "its picture stays";
    } else {
      EXPECT_EQ(State("/dev/fake-b")->connects, connectsB + 1);
    }
    EXPECT_EQ(ClientSize(m_view), (Size{320, 240}));
    Tick(2);
  }
  EXPECT_EQ(std::count(m_rememberWrites.begin(), m_rememberWrites.end(), "/dev/fake-b"), 0)
      << "a camera that was not connected is not remembered";
}

// A connection that fails once at start (a stream start refused while the device was still
// busy) is tried once more before the notice shows; one that keeps failing is tried twice.
TEST_F(DeviceMenuTest, StartTriesTheConnectionOnceMore) {
  State("/dev/fake-a")->connectFailures = 1;
  Open("/dev/fake-a");
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(State("/dev/fake-a")->connects, 2);
  Tick(2);
  EXPECT_EQ(ClientSize(m_view), (Size{320, 240}));
  m_frame->DestroyWindow();
  m_frame = nullptr;

  State("/dev/fake-b")->connectFails = true;
  Open("/dev/fake-b");
  EXPECT_FALSE(m_view->HasCaptureWindow());
  EXPECT_EQ(State("/dev/fake-b")->connects, 2);
}

// File > Device > Remove Network Camera with two network cameras added (in the program's
// settings, which this test keeps in a folder of its own): removing one that is not connected
// leaves the other listed, in the menu and the settings file alike; removing the connected one
// lets it go as an unplug does: the last picture stays, nothing else is connected, and it is
// no longer listed, remembered or given a password.
class NetworkCameraRemovalTest : public DeviceMenuTest {
 protected:
  static constexpr const char* kA = "rtsp://alice@127.0.0.1:1/a";
  static constexpr const char* kB = "http://bob@127.0.0.1:2/b.mjpg";

  void SetUp() override {
    // No secret service answers: the keyring is tested with the dialog, on a bus of its own.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + ::testing::TempDir() + "tavrel-view-no-bus").c_str(), 1);
    DeviceMenuTest::SetUp();
    m_sizes[kA] = {320, 240};
    m_sizes[kB] = {160, 120};
    cameras::v4l2::QSettingsStore settings;
    for (const char* url : {kA, kB}) cameras::gstreamer::RemoveNetworkCamera(settings, url);
    cameras::gstreamer::SaveNetworkCamera(settings, {kA});
    cameras::gstreamer::SaveNetworkCamera(settings, {kB});
    cameras::gstreamer::KeepPasswordForRun(kA, "pw-of-alice");
  }
  void TearDown() override {
    DeviceMenuTest::TearDown();
    cameras::v4l2::QSettingsStore settings;
    for (const char* url : {kA, kB}) cameras::gstreamer::RemoveNetworkCamera(settings, url);
    cameras::gstreamer::KeepPasswordForRun(kA, "");
  }
  cameras::drivers::DeviceBackend Backend() override {
    cameras::drivers::DeviceBackend backend = DeviceMenuTest::Backend();
    backend.listSources = [] {
      std::vector<cameras::drivers::SourceInfo> sources;
      for (const auto& camera : cameras::gstreamer::LoadNetworkCameras(cameras::v4l2::QSettingsStore())) {
        sources.push_back({cameras::drivers::SourceInfo::Kind::kNetwork, camera.url, camera.url});
      }
      return sources;
    };
    return backend;
  }
  // Every settings file the program wrote, as one text.
  static std::string SettingsFiles() {
    std::string written;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(::testing::TempDir() + "tavrel-view-test-config")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      written += text.str();
    }
    return written;
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> texts;
    for (const Shown& s : OpenPopup()) {
      if (s.text.rfind("Network: ", 0) == 0) texts.push_back(s.text.substr(9));
    }
    return texts;
  }
  std::vector<Shown> RemoveItems() { return capture_test::OpenRemoveNetworkCameraPopup(m_frame); }
};

TEST_F(NetworkCameraRemovalTest, RemovingOneLeavesTheOtherAndTheConnectedOneGoesAsOnUnplug) {
  Open("pattern:160x120x24");
  ASSERT_TRUE(m_view->SwitchDevice(kA));
  WaitForNewFrame();
  Tick(2);
  ASSERT_NE(m_doc->m_image.GetSafeHandle(), nullptr);
  EXPECT_EQ(Listed(), (std::vector<std::string>{kA, kB}));
  std::vector<Shown> remove = RemoveItems();
  ASSERT_EQ(remove.size(), 2u);
  EXPECT_EQ(remove[0].text, kA);
  EXPECT_EQ(remove[1].text, kB);
  EXPECT_TRUE(remove[1].enabled);
  EXPECT_GE(remove[0].id, ID_CAPTURE_REMOVE_NETWORK_FIRST);
  EXPECT_LE(remove[1].id, ID_CAPTURE_REMOVE_NETWORK_LAST);

  // The one not connected: the other stays listed and connected.
  ASSERT_TRUE(m_frame->ExecuteCommand(remove[1].id));
  EXPECT_EQ(Listed(), (std::vector<std::string>{kA}));
  remove = RemoveItems();
  ASSERT_EQ(remove.size(), 1u);
  EXPECT_EQ(remove[0].text, kA);
  std::string written = SettingsFiles();
  EXPECT_NE(written.find(kA), std::string::npos) << written;
  EXPECT_EQ(written.find("bob@"), std::string::npos) << written;
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_TRUE(State(kA)->connected);
  EXPECT_EQ(cameras::gstreamer::PasswordForRun(kA), "pw-of-alice") << "the other keeps its password";

  // The connected one: let go, its picture kept, nothing in its place, not remembered.
  EXPECT_EQ(m_remembered, kA);
  ASSERT_TRUE(m_frame->ExecuteCommand(remove[0].id));
  EXPECT_FALSE(m_view->HasCaptureWindow());
  EXPECT_FALSE(State(kA)->alive);
  EXPECT_EQ(m_view->ConnectedDevice().kind, cameras::devices::ConnectedDevice::Kind::kNone);
  EXPECT_NE(m_doc->m_image.GetSafeHandle(), nullptr) << "the last picture stays, as on an unplug";
  EXPECT_EQ(Listed(), std::vector<std::string>{});
  EXPECT_EQ(RemoveItems(), std::vector<Shown>{});
  EXPECT_EQ(OpenPopup().back(), (Shown{"Test pattern", OpenPopup().back().id, true, false}));
  written = SettingsFiles();
  EXPECT_EQ(written.find("alice@"), std::string::npos) << written;
  EXPECT_EQ(cameras::gstreamer::PasswordForRun(kA), "");
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(m_remembered, "") << "the removed camera is not the one to start with";
  EXPECT_EQ(m_devices->Choice(), "");
  // An arrival now connects as with nothing connected: the removed camera is not among them.
  m_list = {Camera("/dev/fake-b")};
  m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_TRUE(m_view->HasCaptureWindow());
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-b");
}

// A network camera whose connect waits (the driver's own thread, the progress dialog): the
// user's Cancel is final. At start it is not tried again; a switch to it goes back to the
// device before without a box; a camera that arrives during the wait is left alone, and the
// view's timer ticking in the wait does nothing.
class ConnectWaitViewTest : public DeviceMenuTest {
 protected:
  static constexpr const char* kSlow = "rtsp://127.0.0.1:1/slow";

  cameras::drivers::DeviceBackend Backend() override {
    cameras::drivers::DeviceBackend backend = DeviceMenuTest::Backend();
    auto fake = backend.makeDriver;
    backend.makeDriver = [this, fake](const std::string& device) -> std::unique_ptr<platform::capture::CaptureDriver> {
      if (device != kSlow) return fake(device);
      ++m_slowDrivers;
      m_wait = std::make_shared<capture_test::WaitState>();
      return std::make_unique<capture_test::WaitingDriver>(m_wait);
    };
    return backend;
  }

  // Clicks Cancel on the progress dialog once it shows, after `during` ran inside the wait.
  std::unique_ptr<capture_test::Ticker> CancelWhenShown(std::function<void()> during = {}) {
    return std::make_unique<capture_test::Ticker>([this, during] {
      QProgressDialog* dialog = capture_test::ShownProgressDialog();
      if (!dialog || m_cancelled) return;
      m_cancelled = true;
      if (during) during();
      capture_test::ClickCancel(dialog);
    });
  }

  int m_slowDrivers = 0;
  bool m_cancelled = false;
  std::shared_ptr<capture_test::WaitState> m_wait;
};

TEST_F(ConnectWaitViewTest, ACancelledConnectAtStartIsNotTriedAgain) {
  const auto ticker = CancelWhenShown();
  Open(kSlow);
  EXPECT_TRUE(m_cancelled);
  EXPECT_FALSE(m_view->HasCaptureWindow());
  EXPECT_EQ(m_slowDrivers, 1) << "no second try after the user's cancel";
  EXPECT_EQ(m_wait->cancels.load(), 1);
}

TEST_F(ConnectWaitViewTest, ACancelledSwitchGoesBackWithoutABoxAndIgnoresArrivals) {
  Open("/dev/fake-a");
  Tick(2);
  m_list = {Camera("/dev/fake-b")};
  const auto ticker = CancelWhenShown([this] {
    // Inside the wait: the program's timer and a camera that arrives change nothing.
    Tick(3);
    m_view->SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  });
  std::string said;
  const auto previous =
      platform::base::SetDiagnosticHandler([&](std::string_view m) { said += std::string(m) + "\n"; });
  EXPECT_FALSE(m_view->SwitchDevice(kSlow));
  platform::base::SetDiagnosticHandler(previous);
  EXPECT_TRUE(m_cancelled);
  EXPECT_EQ(said, "") << "the arrival tried no connect beneath the waiting one";
  EXPECT_TRUE(m_view->SwitchCancelled());
  EXPECT_EQ(State("/dev/fake-b")->connects, 0) << "the arrival during the wait connected nothing";
  EXPECT_TRUE(State("/dev/fake-a")->connected) << "the device before is connected again";
  EXPECT_EQ(m_view->ConnectedDevice().path, "/dev/fake-a");
  EXPECT_TRUE(m_boxes.empty());
  Tick(2);
  EXPECT_EQ(ClientSize(m_view), (Size{320, 240}));
}
