// The GStreamer driver on Motion JPEG over HTTP from a small server the test starts on
// 127.0.0.1 (mjpeg_http_server.py): the served picture at its rate, a broken JPEG among the
// frames, a connection closed in the middle of a frame, and what is no stream at all.
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/media_source.h"
#include "tests/cameras/gstreamer/network_test_util.h"
#include "tests/cameras/gstreamer/run_pipeline.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

namespace cameras::gstreamer {
namespace {

using testing::Clock;
using testing::GrabWithin;
using testing::WaitUntil;

using testing::RunPipeline;

// The server, with one JPEG of 320 x 240 (green above, white below) made by GStreamer.
class HttpSource : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string jpeg = m_dir.Path() + "/frame.jpg";
    ASSERT_TRUE(
        RunPipeline("videotestsrc pattern=white num-buffers=1 ! video/x-raw,width=320,height=120 ! "
                    "videobox top=-120 fill=green ! video/x-raw,width=320,height=240 ! videoconvert ! "
                    "jpegenc quality=90 ! filesink location=\"" +
                    jpeg + "\""));
    const std::string portFile = m_dir.Path() + "/port";
    const std::string command = "python3 '" TAVREL_MJPEG_SERVER "' '" + portFile + "' '" + jpeg + "'";
    m_server = popen(command.c_str(), "w");  // NOLINT: its standard input ends it
    ASSERT_NE(m_server, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return std::ifstream(portFile).good(); }, 10000));
    std::ifstream(portFile) >> m_port;
    ASSERT_GT(m_port, 0);
  }
  void TearDown() override {
    if (m_server) pclose(m_server);
  }
  std::string Url(const std::string& path, const std::string& userinfo = {}) const {
    return "http://" + (userinfo.empty() ? std::string() : userinfo + "@") + "127.0.0.1:" + std::to_string(m_port) +
           path;
  }
  std::unique_ptr<GstCaptureDriver> DriverFor(const std::string& url, GstTiming timing = {}) const {
    std::string error;
    std::optional<MediaSource> source = ParseMediaSource(url, &error);
    EXPECT_TRUE(source) << error;
    return source ? std::make_unique<GstCaptureDriver>(*source, timing) : nullptr;
  }

  testing::TempDir m_dir;
  std::FILE* m_server = nullptr;
  int m_port = 0;
};

void ExpectServedPicture(const std::vector<BYTE>& picture) {
  ASSERT_EQ(picture.size(), 320u * 240u * 4u);
  for (const int x : {10, 160, 310}) {
    const testing::Bgr top = testing::PixelAt(picture, 320, 240, x, 40);
    EXPECT_LT(top.r, 60) << x;
    EXPECT_GT(top.g, 90) << x;  // videobox's green is (0, 128, 0)
    EXPECT_LT(top.b, 60) << x;
    const testing::Bgr bottom = testing::PixelAt(picture, 320, 240, x, 200);
    EXPECT_GT(bottom.r, 215) << x;
    EXPECT_GT(bottom.g, 215) << x;
    EXPECT_GT(bottom.b, 215) << x;
  }
}

// Grabs as the view does (every 100 ms) for `ms`; the frames it got.
int GrabFor(GstCaptureDriver& driver, int ms) {
  int grabs = 0;
  WaitUntil(
      [&] {
        if (driver.Grab([](const BYTE*, DWORD) {})) ++grabs;
        return false;
      },
      ms);
  return grabs;
}

TEST_F(HttpSource, ShowsTheServedPictureAtItsRate) {
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(Url("/good"));
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  std::vector<BYTE> picture;
  ASSERT_TRUE(GrabWithin(*driver, 3000, &picture));
  ExpectServedPicture(picture);
  GrabFor(*driver, 2500);
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver->Statistics(&stats));
  ASSERT_NE(stats.Current(), nullptr);
  EXPECT_EQ(stats.state, statistics::DeviceState::kStreaming);
  EXPECT_NEAR(stats.Current()->fps, 10, 2);
  ASSERT_TRUE(stats.network);
  EXPECT_EQ(stats.network->transport, "HTTP");
  EXPECT_FALSE(stats.network->haveRtp);
  EXPECT_GT(stats.network->bitrateKbps, 0);
}

// One frame in four is broken: the others are shown, the stream stays, and nothing is said
// for each broken one.
TEST_F(HttpSource, ABrokenJpegCostsItsFrameNotTheStream) {
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(Url("/broken"));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  GrabFor(*driver, 3000);
  std::vector<BYTE> picture;
  EXPECT_TRUE(GrabWithin(*driver, 2000, &picture));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ExpectServedPicture(picture);
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver->Statistics(&stats));
  EXPECT_EQ(stats.state, statistics::DeviceState::kStreaming);
  EXPECT_EQ(stats.disconnects, 0u);
  ASSERT_FALSE(stats.formats.empty());
  EXPECT_GE(stats.formats.back().delivered, 15u);  // of some 30 frames, 3 in 4 good
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The first connection closes in the middle of a frame: lost once, back on the next attempt.
TEST_F(HttpSource, AConnectionClosedMidFrameIsLostOnceAndComesBack) {
  GstTiming timing;
  timing.firstRetryMs = 100;
  const std::unique_ptr<GstCaptureDriver> driver = DriverFor(Url("/midframe"), timing);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(driver->Connect()) << driver->LastError();
  EXPECT_TRUE(WaitUntil(
      [&] {
        driver->Grab([](const BYTE*, DWORD) {});
        return driver->Reconnects() == 1;
      },
      10000));
  std::vector<BYTE> picture;
  EXPECT_TRUE(GrabWithin(*driver, 3000, &picture));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ExpectServedPicture(picture);
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver->Statistics(&stats));
  EXPECT_EQ(stats.disconnects, 1u);
  const std::size_t lost = said.find(Url("/midframe") + ": lost (");
  EXPECT_NE(lost, std::string::npos) << said;
  EXPECT_EQ(said.find(": lost (", lost + Url("/midframe").size() + 1), std::string::npos) << said;
}

// What is no stream: one message naming the source (its password masked) and the reason,
// soon, however often it is tried.
TEST_F(HttpSource, NotFoundGarbageAndARefusedPortAreEachSaidOnceWithTheReason) {
  struct Case {
    std::string url;
    const char* reason;
  };
  const std::string userinfo = "cam:Pw9zSecret";
  for (const Case& c : {Case{Url("/missing", userinfo), "not found"}, Case{Url("/garbage", userinfo), "determine type"},
                        Case{"http://" + userinfo + "@127.0.0.1:1/video", "could not be reached or refused"}}) {
    SCOPED_TRACE(c.url);
    const std::unique_ptr<GstCaptureDriver> driver = DriverFor(c.url);
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_FALSE(driver->Connect());
    EXPECT_FALSE(driver->Connect());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    const std::string line = "cannot open \"" + MaskCredentials(c.url) + "\": ";
    const std::size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("cannot open", at + 1), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason, at), std::string::npos) << said;
    EXPECT_GT(driver->LastError().size(), 3u);
    EXPECT_EQ(said.find("Pw9zSecret"), std::string::npos) << said;
    EXPECT_EQ(driver->LastError().find("Pw9zSecret"), std::string::npos);
  }
}

}  // namespace
}  // namespace cameras::gstreamer
