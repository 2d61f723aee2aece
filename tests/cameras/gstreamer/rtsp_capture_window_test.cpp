// The GStreamer driver behind a capture window, as the program connects it: a server that
// accepts the connection and never answers keeps the user-interface thread running while the
// progress dialog offers Cancel, or fails after the connect time; a host name that does not
// resolve fails at once; a served camera connects with its format and frames; a window
// destroyed during the wait ends cleanly.
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/media_source.h"
#include "platform/base/diagnostics.h"
#include "platform/capture/capture_testing.h"
#include "platform/capture/capture_window.h"
#include "platform/window/window_service.h"
#include "tests/cameras/gstreamer/network_test_util.h"
#include "tests/cameras/gstreamer/rtsp_test_server.h"
#include "tests/support/connect_wait.h"
#include "tests/support/factory_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace cameras::gstreamer {
namespace {

constexpr char kPassword[] = "Zt4kWq9Pe";

// A loopback TCP port that takes connections (the kernel completes them) and never says a word.
class SilentServer {
 public:
  SilentServer() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 8) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  ~SilentServer() {
    if (m_fd >= 0) close(m_fd);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// Lines said, and how many of them hold `text`.
int Count(const std::string& said, const std::string& text) {
  int n = 0;
  for (std::size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++n;
  return n;
}

class GstCaptureWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    source = std::make_unique<capture_test::FactorySource>(
        [this](int index) -> std::unique_ptr<platform::capture::CaptureDriver> {
          std::string error;
          std::optional<MediaSource> media = ParseMediaSource(url, &error);
          EXPECT_TRUE(media) << error;
          if (index != 0 || !media) return nullptr;
          return std::make_unique<GstCaptureDriver>(*media, timing);
        });
    platform::capture::SetDriverSource(source.get());
    parent = capture_test::CreateShownTopLevel();
    ASSERT_NE(parent, nullptr);
    hwnd = capCreateCaptureWindowA("test capture", WS_CHILD, 0, 0, 160, 120, parent, 0xFFFF);
    ASSERT_NE(hwnd, nullptr);
    previous = platform::base::SetDiagnosticHandler([this](std::string_view m) { said += std::string(m) + "\n"; });
  }
  void TearDown() override {
    if (IsWindow(parent)) DestroyWindow(parent);
    platform::base::SetDiagnosticHandler(previous);
    platform::capture::SetDriverSource(nullptr);
    EXPECT_EQ(said.find(kPassword), std::string::npos) << said;
  }

  LRESULT Connect() { return SendMessage(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0); }

  std::string url;
  GstTiming timing;
  std::unique_ptr<capture_test::FactorySource> source;
  HWND parent = nullptr;
  HWND hwnd = nullptr;
  std::string said;
  platform::base::DiagnosticHandler previous;
};

std::string SilentUrl(const SilentServer& server, const std::string& userinfo) {
  return "rtsp://" + userinfo + "@127.0.0.1:" + std::to_string(server.Port()) + "/x";
}

// A server that never answers: the 20 ms timer goes on through the wait, the progress dialog
// comes up naming the source with its password masked, and its Cancel ends the connect within
// a second, with one line saying so.
TEST_F(GstCaptureWindow, ASilentServerKeepsTheWindowsGoingAndCancelEndsTheWait) {
  SilentServer server;
  ASSERT_GT(server.Port(), 0);
  url = SilentUrl(server, std::string("viewer:") + kPassword);
  timing.connectTimeoutMs = 8000;
  QString label;
  QElapsedTimer clock;
  qint64 cancelledAtMs = -1;
  capture_test::Ticker ticker([&] {
    QProgressDialog* dialog = capture_test::ShownProgressDialog();
    if (!dialog || !label.isEmpty()) return;
    label = dialog->labelText();
    QTimer::singleShot(300, dialog, [&, dialog] {
      cancelledAtMs = clock.elapsed();
      capture_test::ClickCancel(dialog);
    });
  });
  clock.start();
  EXPECT_EQ(Connect(), FALSE);
  const qint64 endedMs = clock.elapsed();
  const std::string masked = SilentUrl(server, "viewer:***");
  EXPECT_EQ(label.toStdString(), "Connecting to " + masked + "...");
  ASSERT_GE(cancelledAtMs, 0) << said;
  EXPECT_LT(endedMs - cancelledAtMs, 1000);
  std::printf("cancel: the connect ended %lld ms after Cancel; longest timer gap %lld ms\n",
              static_cast<long long>(endedMs - cancelledAtMs), static_cast<long long>(ticker.LongestGapMs()));
  EXPECT_LT(ticker.LongestGapMs(), 200);
  EXPECT_GT(ticker.Ticks(), 15);
  EXPECT_EQ(Count(said, "cannot open \"" + masked + "\": cancelled"), 1) << said;
  EXPECT_EQ(Count(said, "\n"), 1) << said;
  EXPECT_EQ(capture_test::ShownProgressDialog(), nullptr);
  EXPECT_TRUE(platform::capture::CaptureConnectCancelled());
}

// The same server without a cancel: the connect fails once the connect time is up, with one
// line naming the source (masked) and the reason, the windows going on meanwhile.
TEST_F(GstCaptureWindow, ASilentServerFailsAfterTheConnectTime) {
  SilentServer server;
  ASSERT_GT(server.Port(), 0);
  url = SilentUrl(server, std::string("viewer:") + kPassword);
  timing.connectTimeoutMs = 1500;
  bool sawDialog = false;
  capture_test::Ticker ticker([&] { sawDialog = sawDialog || capture_test::ShownProgressDialog() != nullptr; });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Connect(), FALSE);
  const qint64 tookMs = clock.elapsed();
  EXPECT_GE(tookMs, 1400);
  std::printf("timeout: failed after %lld ms; longest timer gap %lld ms\n", static_cast<long long>(tookMs),
              static_cast<long long>(ticker.LongestGapMs()));
  EXPECT_TRUE(sawDialog);
  EXPECT_LT(ticker.LongestGapMs(), 200);
  const std::string masked = SilentUrl(server, "viewer:***");
  EXPECT_EQ(Count(said, "cannot open \"" + masked + "\": no picture came within 1.5 s"), 1) << said;
  EXPECT_EQ(Count(said, "cannot open"), 1) << said;
  EXPECT_FALSE(platform::capture::CaptureConnectCancelled());
}

// A host name that never resolves (the .invalid domain): a quick failure naming the host and
// why, the password masked; then a served camera connects in the same window with its format,
// and frames follow.
TEST_F(GstCaptureWindow, AnUnresolvableHostFailsAtOnceAndAServedCameraConnects) {
  url = "rtsp://user:" + std::string(kPassword) + "@nosuchhost.invalid/x";
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Connect(), FALSE);
  const qint64 unresolvedMs = clock.elapsed();
  EXPECT_LT(unresolvedMs, 5000);
  std::printf("unresolvable host: failed after %lld ms\n", static_cast<long long>(unresolvedMs));
  EXPECT_EQ(Count(said,
                  "cannot open \"rtsp://user:***@nosuchhost.invalid/x\": the host name \"nosuchhost.invalid\" "
                  "could not be resolved"),
            1)
      << said;
  EXPECT_EQ(Count(said, "cannot open"), 1) << said;

  testing::RtspTestServer server;
  server.AddStream("/cam", testing::ServedPicture(25, "blue") + " ! jpegenc ! rtpjpegpay name=pay0 pt=26");
  ASSERT_TRUE(server.Start());
  url = server.Url("/cam");
  clock.restart();
  ASSERT_EQ(Connect(), TRUE) << said;
  std::printf("served camera: connected after %lld ms\n", static_cast<long long>(clock.elapsed()));
  BITMAPINFOHEADER h{};
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, 0, 0), static_cast<LRESULT>(sizeof h));
  ASSERT_EQ(SendMessage(hwnd, WM_CAP_GET_VIDEOFORMAT, sizeof h, reinterpret_cast<LPARAM>(&h)),
            static_cast<LRESULT>(sizeof h));
  EXPECT_EQ(h.biWidth, 320);
  EXPECT_EQ(h.biHeight, 240);
  EXPECT_EQ(h.biBitCount, 32);
  static int frames = 0;
  frames = 0;
  ASSERT_EQ(
      SendMessage(hwnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(+[](HWND, VIDEOHDR* header) -> LRESULT {
                    if (header->dwBytesUsed == 320u * 240u * 4u) ++frames;
                    return 0;
                  })),
      TRUE);
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        SendMessage(hwnd, WM_CAP_GRAB_FRAME_NOSTOP, 0, 0);
        return frames >= 5;
      },
      5000));
}

// The window destroyed while its connect waits: the connect is given up, its thread ended
// by the time the window is gone, and nothing touches the window afterwards.
TEST_F(GstCaptureWindow, AWindowDestroyedDuringTheWaitEndsCleanly) {
  SilentServer server;
  ASSERT_GT(server.Port(), 0);
  url = SilentUrl(server, "viewer:" + std::string(kPassword));
  timing.connectTimeoutMs = 8000;
  const std::size_t windows = platform::capture::CaptureWindowCountForTesting();
  bool destroyed = false;
  capture_test::Ticker ticker([&] {
    if (destroyed || !capture_test::ShownProgressDialog()) return;
    destroyed = true;
    DestroyWindow(parent);
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Connect(), FALSE);
  EXPECT_TRUE(destroyed);
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(platform::capture::CaptureWindowCountForTesting(), windows - 1);
  EXPECT_FALSE(platform::capture::CaptureConnectPending());
  EXPECT_EQ(capture_test::ShownProgressDialog(), nullptr);
}

}  // namespace
}  // namespace cameras::gstreamer
