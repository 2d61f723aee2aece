// The Test Formats window on the test pattern, on the offscreen platform: a run to its end with
// the figures in the table, a run with dropped frames whose row fails and stands out, a cancel
// that leaves the driver streaming its format, and the three reports saved and read back (the
// JSON parsed with Qt, the CSV split by hand) against what the table shows.
#include "platform/capture/test_formats_window.h"

#include "cameras/pattern/pattern_driver.h"
#include "platform/capture/capture_window.h"
#include "platform/framework/file_dialog.h"
#include "platform/window/window_service.h"
#include "tests/support/factory_source.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::capture::CloseTestFormatsWindow;
using platform::capture::ShowTestFormatsWindow;

// Columns of the table, as the window's header names them.
constexpr int kModeColumn = 0;
constexpr int kVerdictColumn = 1;
constexpr int kNominalColumn = 4;
constexpr int kDeliveredColumn = 5;
constexpr int kDropColumn = 8;

int g_frames = 0;  // frames the capture window's callback got (the live picture's)
LRESULT CountFrame(HWND, VIDEOHDR*) {
  ++g_frames;
  return 0;
}

QWidget* TestFormatsWidget() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("testFormatsWindow") && w->isVisible()) return w;
  return nullptr;
}

// The window's child of that name; a test that asks for one that is not there fails (GoogleTest
// reports the exception).
template <typename T>
T* Child(const char* name) {
  QWidget* w = TestFormatsWidget();
  T* child = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  if (child == nullptr) throw std::runtime_error(std::string("the Test Formats window has no ") + name);
  return child;
}

// Runs the loop until `done` or `seconds` have passed; whether it came true.
bool PumpUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::window::PumpMessages(10);
  }
  return true;
}

std::string Cell(int row, int column) {
  const QTableWidgetItem* item = Child<QTableWidget>("modeTable")->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

class TestFormatsWindowTest : public testing::Test {
 protected:
  // `device` is the pattern device string; `settings` what its driver streams.
  void Connect(const std::string& device, const cameras::pattern::PatternSettings& settings) {
    m_device = device;
    m_source = std::make_unique<capture_test::FactorySource>(
        [settings](int) { return std::make_unique<cameras::pattern::PatternDriver>(settings); });
    platform::capture::SetDriverSource(m_source.get());
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
      wc.hInstance = GetModuleHandle(nullptr);
      wc.lpszClassName = "TestFormatsOwner";
      registered = RegisterClass(&wc) != 0;
    }
    m_owner = CreateWindowEx(0, "TestFormatsOwner", "main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(m_owner, nullptr);
    ShowWindow(m_owner, SW_SHOW);
    m_capture = capCreateCaptureWindowA("capture", WS_CHILD, 0, 0, 160, 120, m_owner, 1);
    ASSERT_NE(m_capture, nullptr);
    ASSERT_TRUE(SendMessage(m_capture, WM_CAP_DRIVER_CONNECT, 0, 0));
    SendMessage(m_capture, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&CountFrame));
    m_formatAtStart = ReadFormat();
    ASSERT_FALSE(m_formatAtStart.empty());
    g_frames = 0;
  }

  void TearDown() override {
    CloseTestFormatsWindow();
    platform::framework::SetFileDialogHook({});
    platform::window::SetMessageBoxHook({});
    if (m_owner && IsWindow(m_owner)) DestroyWindow(m_owner);
    platform::capture::SetDriverSource(nullptr);
    for (const std::string& f : m_files) std::remove(f.c_str());
  }

  std::vector<BYTE> ReadFormat() {
    const LRESULT size = SendMessage(m_capture, WM_CAP_GET_VIDEOFORMAT, 0, 0);
    std::vector<BYTE> f(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0) SendMessage(m_capture, WM_CAP_GET_VIDEOFORMAT, f.size(), reinterpret_cast<LPARAM>(f.data()));
    return f;
  }

  void Open() {
    ShowTestFormatsWindow(m_owner, {m_device, [this] {
                                      ++m_formatChanges;
                                      ReadFormat();  // as the view does: grabs deliver the new format
                                    }});
    ASSERT_NE(TestFormatsWidget(), nullptr);
  }

  // Sets the seconds per mode, presses Start and waits for the run's end.
  void RunToTheEnd(double seconds) {
    Child<QDoubleSpinBox>("secondsPerMode")->setValue(seconds);
    Child<QPushButton>("startButton")->click();
    EXPECT_FALSE(Child<QPushButton>("startButton")->isEnabled()) << "running";
    EXPECT_TRUE(Child<QPushButton>("cancelButton")->isEnabled());
    ASSERT_TRUE(PumpUntil([] { return Child<QPushButton>("startButton")->isEnabled(); }, seconds + 5));
  }

  // Saves the report under `name` (in the temporary folder) and returns its text.
  std::string Save(const std::string& name) {
    const std::string path = "/tmp/tavrel-test-formats-" + std::to_string(getpid()) + "-" + name;
    m_files.push_back(path);
    platform::framework::SetFileDialogHook([path](const platform::framework::FileDialogCall& call, std::string& out) {
      EXPECT_FALSE(call.open);
      out = path;
      return IDOK;
    });
    Child<QPushButton>("saveReportButton")->click();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string m_device;
  std::unique_ptr<capture_test::FactorySource> m_source;
  HWND m_owner = nullptr;
  HWND m_capture = nullptr;
  std::vector<BYTE> m_formatAtStart;
  int m_formatChanges = 0;
  std::vector<std::string> m_files;
};

cameras::pattern::PatternSettings Pattern(int width, int height, int fps, double dropPercent = 0) {
  cameras::pattern::PatternSettings s;
  s.format = {width, height, 24, fps};
  s.faults.dropPercent = dropPercent;
  return s;
}

TEST_F(TestFormatsWindowTest, ListsTheModesCheckedAndMeasuresThemWithTheLivePictureGoingOn) {
  Connect("pattern:320x240x24@30", Pattern(320, 240, 30));
  Open();
  auto* table = Child<QTableWidget>("modeTable");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 1) << "the pattern has one mode";
  EXPECT_EQ(table->item(0, kModeColumn)->checkState(), Qt::Checked);
  EXPECT_NE(Cell(0, kModeColumn).find("320x240"), std::string::npos) << Cell(0, kModeColumn);
  // The defaults, shown above the table.
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>("secondsPerMode")->value(), 3);
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>("minRateShare")->value(), 0.95);
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>("maxDropShare")->value(), 0.01);
  EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>("maxFirstFrameSeconds")->value(), 2);
  EXPECT_FALSE(Child<QPushButton>("saveReportButton")->isEnabled()) << "nothing measured yet";

  Child<QDoubleSpinBox>("secondsPerMode")->setValue(2);
  Child<QPushButton>("startButton")->click();
  ASSERT_TRUE(PumpUntil([] { return !Child<QLabel>("timeLeft")->text().isEmpty(); }, 1));
  EXPECT_NE(Child<QLabel>("modeUnderTest")->text().toStdString().find("mode 1 of 1"), std::string::npos)
      << Child<QLabel>("modeUnderTest")->text().toStdString();
  EXPECT_NE(Child<QLabel>("timeLeft")->text().toStdString().find("s left"), std::string::npos);
  ASSERT_TRUE(PumpUntil([] { return Child<QPushButton>("startButton")->isEnabled(); }, 7));

  EXPECT_EQ(Cell(0, kVerdictColumn), "pass");
  EXPECT_EQ(Cell(0, kNominalColumn), "30.00");
  EXPECT_NEAR(std::stod(Cell(0, kDeliveredColumn)), 30, 30 * 0.05);
  EXPECT_EQ(Cell(0, kDropColumn), "0.0");
  EXPECT_EQ(Child<QProgressBar>("progress")->value(), Child<QProgressBar>("progress")->maximum());
  // The capture window's grabs went on during the run: at 30 fps, about 1.5 s at the grab
  // period of the run (100 ms) and more.
  EXPECT_GE(g_frames, 10);
  EXPECT_GE(m_formatChanges, 1);
  EXPECT_EQ(ReadFormat(), m_formatAtStart);
  EXPECT_TRUE(Child<QPushButton>("saveReportButton")->isEnabled());
}

// A camera that loses a fifth of its frames: the row fails with the share in its reason and is
// coloured apart from a passing one.
TEST_F(TestFormatsWindowTest, AModeThatDropsFramesFailsAndStandsOut) {
  Connect("pattern:320x240x24@30", Pattern(320, 240, 30, 20));
  Open();
  RunToTheEnd(2.5);
  const std::string verdict = Cell(0, kVerdictColumn);
  EXPECT_EQ(verdict.rfind("FAIL: ", 0), 0u) << verdict;
  EXPECT_NE(verdict.find("dropped"), std::string::npos) << verdict;
  const QTableWidgetItem* item = Child<QTableWidget>("modeTable")->item(0, kVerdictColumn);
  const QColor background = item->background().color();
  EXPECT_GT(background.red(), background.green() + 20) << "a failed row is reddish";
  EXPECT_TRUE(item->font().bold());
}

TEST_F(TestFormatsWindowTest, CancelEndsTheRunAndLeavesTheDriverStreamingItsFormat) {
  Connect("pattern:320x240x24@30", Pattern(320, 240, 30));
  platform::capture::CaptureDriver* driver = platform::capture::ConnectedCaptureDriver();
  Open();
  Child<QDoubleSpinBox>("secondsPerMode")->setValue(30);
  Child<QPushButton>("startButton")->click();
  platform::window::PumpMessages(800);
  ASSERT_FALSE(Child<QPushButton>("startButton")->isEnabled()) << "still running";
  const auto cancelAt = std::chrono::steady_clock::now();
  Child<QPushButton>("cancelButton")->click();
  ASSERT_TRUE(PumpUntil([] { return Child<QPushButton>("startButton")->isEnabled(); }, 2))
      << "a cancel ends the run within a poll";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelAt, std::chrono::seconds(2));
  EXPECT_NE(Child<QLabel>("modeUnderTest")->text().toStdString().find("cancelled"), std::string::npos)
      << Child<QLabel>("modeUnderTest")->text().toStdString();
  EXPECT_EQ(platform::capture::ConnectedCaptureDriver(), driver) << "the same driver stays connected";
  EXPECT_EQ(ReadFormat(), m_formatAtStart);
  const int before = g_frames;
  ASSERT_TRUE(PumpUntil(
      [&] {
        SendMessage(m_capture, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
        return g_frames > before;
      },
      2))
      << "frames go on coming";
}

TEST_F(TestFormatsWindowTest, SavesTheReportAsTheFileNameSaysAndItMatchesTheTable) {
  Connect("pattern:320x240x24@30", Pattern(320, 240, 30));
  Open();
  RunToTheEnd(1.5);
  auto* table = Child<QTableWidget>("modeTable");
  int passed = 0, failed = 0;
  for (int r = 0; r < table->rowCount(); ++r) (Cell(r, kVerdictColumn) == "pass" ? passed : failed)++;

  const std::string json = Save("report.json");
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
  const QJsonObject root = doc.object();
  EXPECT_EQ(root.value("kind").toString(), "test-formats");
  EXPECT_DOUBLE_EQ(root.value("seconds_per_mode").toDouble(), 1.5);
  ASSERT_EQ(root.value("devices").toArray().size(), 1);
  const QJsonObject device = root.value("devices").toArray()[0].toObject();
  EXPECT_EQ(device.value("modes").toArray().size(), table->rowCount());
  EXPECT_EQ(device.value("passed_count").toInt(), passed);
  EXPECT_EQ(device.value("failed_count").toInt(), failed);
  EXPECT_EQ(device.value("device").toObject().value("path").toString().toStdString(), m_device);
  const QJsonObject mode = device.value("modes").toArray()[0].toObject();
  EXPECT_NEAR(mode.value("delivered_fps").toDouble(), std::stod(Cell(0, kDeliveredColumn)), 0.005);
  EXPECT_EQ(mode.value("asked").toObject().value("width").toInt(), 320);

  // CSV: a header and one line per mode, as many fields each as the header has.
  const std::string csv = Save("report.csv");
  std::vector<std::string> lines;
  std::stringstream in(csv);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(table->rowCount())) << csv;
  EXPECT_EQ(lines[0].rfind("device,fourcc,width,height,", 0), 0u) << lines[0];
  const auto fields = [](const std::string& line) { return std::count(line.begin(), line.end(), ',') + 1; };
  EXPECT_EQ(fields(lines[1]), fields(lines[0])) << lines[1];
  EXPECT_EQ(lines[1].rfind(m_device + ",", 0), 0u) << lines[1];

  const std::string html = Save("report.HTML");
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("<svg"), std::string::npos) << "the interval plot is inline";
  EXPECT_NE(html.find("</html>"), std::string::npos);

  // A file that cannot be written is said, and nothing is left behind.
  std::string shown;
  platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
    shown = call.text;
    return IDOK;
  });
  platform::framework::SetFileDialogHook([](const platform::framework::FileDialogCall&, std::string& out) {
    out = "/nonexistent-folder/report.json";
    return IDOK;
  });
  Child<QPushButton>("saveReportButton")->click();
  EXPECT_NE(shown.find("/nonexistent-folder"), std::string::npos) << shown;
}

// Double-clicking a row of a driver that has no other mode says so and changes nothing.
TEST_F(TestFormatsWindowTest, DoubleClickOnThePatternsOneModeLeavesItStreaming) {
  Connect("pattern:320x240x24@30", Pattern(320, 240, 30));
  Open();
  std::string shown;
  platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
    shown = call.text;
    return IDOK;
  });
  auto* table = Child<QTableWidget>("modeTable");
  emit table->cellDoubleClicked(0, 0);
  EXPECT_NE(shown.find("no other mode"), std::string::npos) << shown;
  EXPECT_EQ(ReadFormat(), m_formatAtStart);
}

}  // namespace
