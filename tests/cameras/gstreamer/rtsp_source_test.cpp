// The GStreamer driver on RTSP cameras served by this test process on 127.0.0.1: H.264 and
// Motion JPEG pictures as served, the served rate in --measure, a server that stops and
// starts again, one that stalls, a wrong password, and the password in no output or file.
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/media_source.h"
#include "tests/cameras/gstreamer/network_test_util.h"
#include "tests/cameras/gstreamer/rtsp_test_server.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <filesystem>
#include <thread>

namespace cameras::gstreamer {
namespace {

using testing::Clock;
using testing::GrabWithin;
using testing::RtspTestServer;
using testing::WaitUntil;

constexpr char kPassword[] = "Qv8nLp3Rw";

std::unique_ptr<GstCaptureDriver> DriverFor(const std::string& url, GstTiming timing = {}) {
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(url, &error);
  EXPECT_TRUE(source) << error;
  return source ? std::make_unique<GstCaptureDriver>(*source, timing) : nullptr;
}

std::string H264(int fps, const std::string& fill) {
  return testing::ServedPicture(fps, fill) +
         " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! rtph264pay name=pay0 pt=96 "
         "config-interval=1";
}
std::string Mjpeg(int fps, const std::string& fill) {
  return testing::ServedPicture(fps, fill) + " ! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26";
}

statistics::DeviceState StateOf(GstCaptureDriver& driver) {
  statistics::DeviceStatistics stats;
  return driver.Statistics(&stats) ? stats.state : statistics::DeviceState::kNone;
}

struct Served {
  const char* path;
  int fps;
  const char* fill;
  int r, g, b;  // the fill's colour
};

class RtspSource : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.AddStream("/h264", H264(30, "blue"));
    m_server.AddStream("/mjpeg", Mjpeg(15, "red"));
    ASSERT_TRUE(m_server.Start());
  }
  RtspTestServer m_server;
};

// Each stream's picture as served (the fill on top, white below, bottom-up in the DIB), at
// its rate, with the receiver's figures: the RTP packets, the bitrate, transport and latency.
TEST_F(RtspSource, ShowsEachServedPictureAtItsRateWithTheReceiversFigures) {
  for (const Served& s : {Served{"/h264", 30, "blue", 0, 0, 255}, Served{"/mjpeg", 15, "red", 255, 0, 0}}) {
    SCOPED_TRACE(s.path);
    const std::unique_ptr<GstCaptureDriver> driver = DriverFor(m_server.Url(s.path));
    ASSERT_TRUE(driver->Connect()) << driver->LastError();
    std::vector<BYTE> picture;
    ASSERT_TRUE(GrabWithin(*driver, 5000, &picture));
    ASSERT_EQ(picture.size(), 320u * 240u * 4u);
    for (const int x : {10, 160, 310}) {
      const testing::Bgr top = testing::PixelAt(picture, 320, 240, x, 40);
      EXPECT_NEAR(top.r, s.r, 40) << x;
      EXPECT_NEAR(top.g, s.g, 40) << x;
      EXPECT_NEAR(top.b, s.b, 40) << x;
      const testing::Bgr bottom = testing::PixelAt(picture, 320, 240, x, 200);
      EXPECT_GT(bottom.r, 215) << x;
      EXPECT_GT(bottom.g, 215) << x;
      EXPECT_GT(bottom.b, 215) << x;
    }
    // Two seconds of frames, grabbed as the view does.
    WaitUntil(
        [&] {
          driver->Grab([](const BYTE*, DWORD) {});
          return false;
        },
        2500);
    statistics::DeviceStatistics stats;
    ASSERT_TRUE(driver->Statistics(&stats));
    ASSERT_NE(stats.Current(), nullptr);
    EXPECT_EQ(stats.state, statistics::DeviceState::kStreaming);
    EXPECT_NEAR(stats.Current()->fps, s.fps, s.fps * 0.1);
    EXPECT_EQ(stats.Current()->format.width, 320);
    ASSERT_TRUE(stats.network);
    const statistics::NetworkStatistics& n = *stats.network;
    EXPECT_TRUE(n.transport == "UDP" || n.transport == "TCP") << n.transport;
    EXPECT_TRUE(n.haveRtp);
    EXPECT_GT(n.packetsReceived, static_cast<std::uint64_t>(s.fps));  // at least a packet a frame
    EXPECT_EQ(n.packetsLost, 0u);
    EXPECT_GT(n.bytes, 0u);
    EXPECT_GT(n.bitrateKbps, 0);
    EXPECT_TRUE(n.haveLatency);
    // The jitter buffer is set to 200 ms, and the pipeline's latency includes it.
    EXPECT_EQ(n.bufferLatencyMs, 200);
    EXPECT_GE(n.latencyMs, 200);
    EXPECT_LT(n.latencyMs, 1000);
    driver->Disconnect();
  }
}

// A path the server does not have: one message, "not found", soon.
TEST_F(RtspSource, APathTheServerDoesNotHaveIsNotFound) {
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(m_server.Url("/nothing-here"));
  ::testing::internal::CaptureStderr();
  const auto start = Clock::now();
  EXPECT_FALSE(driver->Connect());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(said.find("cannot open \"" + m_server.Url("/nothing-here") + "\": not found"), std::string::npos) << said;
}

// Packets the server leaves out (one in 40) are the jitter buffer's lost packets.
TEST(RtspLoss, PacketsTheServerDropsAreCountedLost) {
  RtspTestServer server;
  server.AddStream("/lossy", Mjpeg(30, "green"), 40);
  ASSERT_TRUE(server.Start());
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(server.Url("/lossy"));
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  statistics::DeviceStatistics stats;
  EXPECT_TRUE(WaitUntil(
      [&] {
        driver->Grab([](const BYTE*, DWORD) {});
        return driver->Statistics(&stats) && stats.network && stats.network->packetsLost >= 3;
      },
      8000));
  ASSERT_TRUE(stats.network);
  // About one in 40 of all the packets the server sent.
  const double sent = static_cast<double>(stats.network->packetsReceived + stats.network->packetsLost);
  EXPECT_NEAR(static_cast<double>(stats.network->packetsLost) / sent, 1.0 / 40, 0.015);
}

// The server stops: the driver says it once, keeps its format, grabs nothing, tries again
// without waiting in any grab, and streams again once the server is back.
TEST_F(RtspSource, AStoppedServerIsAnUnplugAndItsReturnAReconnect) {
  GstTiming timing;
  timing.stallMs = 1500;
  timing.firstRetryMs = 100;
  timing.longestRetryMs = 400;
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(m_server.Url("/h264"), timing);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  ASSERT_TRUE(GrabWithin(*driver, 5000));
  const std::vector<BYTE> format = driver->Format();
  const auto network = [&] {
    statistics::DeviceStatistics stats;
    return driver->Statistics(&stats) && stats.network ? *stats.network : statistics::NetworkStatistics{};
  };
  ASSERT_TRUE(WaitUntil([&] { return !network().transport.empty() && network().haveLatency; }, 3000));

  m_server.Stop();
  auto slowest = Clock::duration::zero();
  const auto timedGrab = [&] {
    const auto start = Clock::now();
    driver->Grab([](const BYTE*, DWORD) {});
    slowest = std::max(slowest, Clock::now() - start);
  };
  EXPECT_TRUE(WaitUntil(
      [&] {
        timedGrab();
        return StateOf(*driver) == statistics::DeviceState::kGone;
      },
      5000));
  // Attempts go on while it is away; grabs answer at once meanwhile, with nothing.
  EXPECT_TRUE(WaitUntil(
      [&] {
        timedGrab();
        return driver->Attempts() >= 3;
      },
      5000));
  EXPECT_FALSE(driver->Grab([](const BYTE*, DWORD) {}));
  EXPECT_EQ(driver->Format(), format);
  // What was negotiated stays shown while it is away.
  EXPECT_FALSE(network().transport.empty());
  EXPECT_GE(network().latencyMs, 200);
  EXPECT_TRUE(driver->IsConnected());

  ASSERT_TRUE(m_server.Start());
  EXPECT_TRUE(WaitUntil(
      [&] {
        timedGrab();
        return driver->Reconnects() == 1;
      },
      10000));
  EXPECT_TRUE(GrabWithin(*driver, 3000));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(slowest, std::chrono::milliseconds(100));
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver->Statistics(&stats));
  EXPECT_EQ(stats.state, statistics::DeviceState::kStreaming);
  EXPECT_EQ(stats.disconnects, 1u);
  EXPECT_GT(stats.secondsDisconnected, 0.1);
  // One line for the loss and one for the return, however many attempts there were.
  const std::string name = m_server.Url("/h264");
  const std::size_t lost = said.find(name + ": lost (");
  EXPECT_NE(lost, std::string::npos) << said;
  EXPECT_EQ(said.find(": lost (", lost + name.size() + 1), std::string::npos) << said;
  EXPECT_NE(said.find(name + ": receiving again"), std::string::npos) << said;
}

// A server that keeps the session and sends nothing for 5 s is lost; when it sends again, the
// next attempt streams.
TEST_F(RtspSource, AServerThatStallsForFiveSecondsIsReportedDisconnected) {
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(m_server.Url("/mjpeg"));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  ASSERT_TRUE(GrabWithin(*driver, 5000));
  m_server.Stall(true);
  const auto stalled = Clock::now();
  // Not before the 5 s are up (less the frame interval that was under way).
  EXPECT_TRUE(WaitUntil([&] { return StateOf(*driver) == statistics::DeviceState::kGone; }, 9000));
  EXPECT_GT(Clock::now() - stalled, std::chrono::milliseconds(4800));
  m_server.Stall(false);
  EXPECT_TRUE(WaitUntil([&] { return driver->Reconnects() == 1; }, 10000));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(": lost (no data for 5 s); trying again"), std::string::npos) << said;
}

// A wrong password: Connect fails with the reason, said once however often it is tried, and
// the password is in none of it.
TEST(RtspLogin, AWrongPasswordIsSaidOnceAndTheRightOneStreams) {
  RtspTestServer server;
  server.AddStream("/cam", Mjpeg(15, "blue"));
  server.RequireLogin("viewer", kPassword);
  ASSERT_TRUE(server.Start());
  const std::string wrong = server.Url("/cam", "viewer:Wr0ngPass");
  const std::unique_ptr<GstCaptureDriver> refused = DriverFor(wrong);
  ::testing::internal::CaptureStderr();
  const auto start = Clock::now();
  EXPECT_FALSE(refused->Connect());
  EXPECT_FALSE(refused->Connect());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  const std::string masked = server.Url("/cam", "viewer:***");
  const std::string line = "cannot open \"" + masked + "\": authentication failed";
  const std::size_t at = said.find(line);
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("cannot open", at + 1), std::string::npos) << said;
  EXPECT_EQ(said.find("Wr0ngPass"), std::string::npos) << said;
  EXPECT_EQ(refused->LastError().find("Wr0ngPass"), std::string::npos);

  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(server.Url("/cam", std::string("viewer:") + kPassword));
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  EXPECT_TRUE(GrabWithin(*driver, 5000));
  EXPECT_EQ(driver->Name(), masked);
}

QJsonObject ReportOf(const std::string& out) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// The program's --measure on a camera that asks for a password: the served rate and the
// receiver's figures in its report; then a wrong password, and the program's own window
// open on the camera for a while. The password is in no output and in no file under HOME.
TEST(RtspProgram, MeasureReportsTheServedRateAndNothingKeepsThePassword) {
  RtspTestServer server;
  server.AddStream("/cam", H264(25, "blue"));
  server.RequireLogin("viewer", kPassword);
  ASSERT_TRUE(server.Start());
  testing::TempDir dir;
  const std::string home = dir.Path() + "/home";
  std::filesystem::create_directories(home);
  const std::string url = server.Url("/cam", std::string("viewer:") + kPassword);
  std::string everything;

  const testing::ProgramRun measure =
      testing::RunProgram("--measure 3 --json --frames '" + home + "/frames.csv' --device '" + url + "'", home);
  everything += measure.out + measure.err;
  EXPECT_EQ(measure.status, 0) << measure.err;
  const QJsonObject report = ReportOf(measure.out);
  EXPECT_EQ(report.value("state").toString(), "streaming") << measure.out;
  EXPECT_NEAR(report.value("fps").toDouble(), 25, 2.5) << measure.out;
  const QJsonObject network = report.value("network").toObject();
  EXPECT_TRUE(network.value("transport").toString() == "UDP" || network.value("transport").toString() == "TCP")
      << measure.out;
  EXPECT_GT(network.value("packets_received").toDouble(), 50) << measure.out;
  EXPECT_EQ(network.value("packets_lost").toDouble(), 0) << measure.out;
  EXPECT_GT(network.value("bitrate_kbps").toDouble(), 0) << measure.out;
  EXPECT_TRUE(network.value("latency_ms").isDouble()) << measure.out;
  EXPECT_EQ(report.value("device").toObject().value("name").toString().toStdString(), server.Url("/cam", "viewer:***"));

  const testing::ProgramRun wrong =
      testing::RunProgram("--measure 1 --device '" + server.Url("/cam", "viewer:Wr0ngPass") + "'", home);
  everything += wrong.out + wrong.err;
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("authentication failed"), std::string::npos) << wrong.err;

  // The program's window on the camera for five seconds (offscreen), then ended.
  const testing::ProgramRun shown = testing::RunProgram("--device '" + url + "'", home, 5);
  everything += shown.out + shown.err;

  for (const char* secret : {kPassword, "Wr0ngPass"}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << everything;
    EXPECT_EQ(testing::FilesHolding(home, secret), std::vector<std::string>{}) << secret;
  }
  // The frame log was written there, so the search had something to look at.
  EXPECT_TRUE(std::filesystem::exists(home + "/frames.csv"));
}

}  // namespace
}  // namespace cameras::gstreamer
