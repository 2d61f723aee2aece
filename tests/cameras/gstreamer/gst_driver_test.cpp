// The GStreamer driver on clips the test makes with GStreamer (picture, orientation, rate,
// looping), on input that is no video, and on a refused loopback RTSP port with a password
// that must appear nowhere.
#include "cameras/drivers/system_backend.h"
#include "cameras/gstreamer/gst_capture_driver.h"
#include "cameras/gstreamer/media_source.h"
#include "tests/cameras/gstreamer/run_pipeline.h"
#include "tests/support/temp_dir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace cameras::gstreamer {
namespace {

using Clock = std::chrono::steady_clock;

using TempDir = test_support::TempDir;

using cameras::gstreamer::testing::RunPipeline;

// A clip of `frames` frames of 320 x 240 at `fps`, Motion JPEG in AVI: the top half blue, the
// bottom half white (a white picture of 320 x 120 with a blue border of 120 rows above it).
std::string MakeClip(const TempDir& dir, int frames, int fps) {
  const std::string path = dir.Path() + "/bars clip.avi";
  const bool ok = RunPipeline("videotestsrc pattern=white num-buffers=" + std::to_string(frames) +
                              " ! video/x-raw,width=320,height=120,framerate=" + std::to_string(fps) +
                              "/1 ! videobox top=-120 fill=blue ! video/x-raw,width=320,height=240"
                              " ! jpegenc quality=95 ! avimux ! filesink location=\"" +
                              path + "\"");
  EXPECT_TRUE(ok) << "the test clip could not be made";
  return path;
}

struct Pixel {
  int b, g, r;
};

Pixel At(const std::vector<BYTE>& dib, int width, int dibRow, int x) {
  const BYTE* p = dib.data() + (static_cast<std::size_t>(dibRow) * width + x) * 4;
  return {p[0], p[1], p[2]};
}

TEST(GstDriver, PlaysAClipAtItsRateInTheProgramsLayoutAndLoops) {
  TempDir dir;
  const std::string clip = MakeClip(dir, 15, 30);  // half a second
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(clip, &error);
  ASSERT_TRUE(source) << error;
  GstCaptureDriver driver(*source);
  EXPECT_EQ(driver.Name(), "bars clip.avi (video file, looping)");
  ASSERT_TRUE(driver.Connect()) << driver.LastError();

  const std::vector<BYTE> format = driver.Format();
  ASSERT_GE(format.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER h{};
  std::memcpy(&h, format.data(), sizeof h);
  EXPECT_EQ(h.biWidth, 320);
  EXPECT_EQ(h.biHeight, 240);  // positive: bottom-up
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(h.biSizeImage, 320u * 240u * 4u);

  std::vector<BYTE> picture;
  int grabs = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(1600)) {
    if (driver.Grab([&](const BYTE* pixels, DWORD bytes) { picture.assign(pixels, pixels + bytes); })) ++grabs;
  }
  ASSERT_EQ(picture.size(), 320u * 240u * 4u);
  // The top of the picture is the DIB's last rows (bottom-up), bytes B, G, R, 0: blue there,
  // white in the DIB's first rows.
  for (const int x : {5, 160, 314}) {
    const Pixel blue = At(picture, 320, 239 - 20, x);
    EXPECT_GT(blue.b, 200) << x;
    EXPECT_LT(blue.r, 40) << x;
    EXPECT_LT(blue.g, 40) << x;
    const Pixel white = At(picture, 320, 20, x);
    EXPECT_GT(white.r, 200) << x;
    EXPECT_GT(white.g, 200) << x;
    EXPECT_GT(white.b, 200) << x;
  }

  // 1.6 s of a 0.5 s clip at 30 frames per second: it looped, and frames came at its rate.
  EXPECT_GE(driver.Loops(), 2);
  statistics::DeviceStatistics stats;
  ASSERT_TRUE(driver.Statistics(&stats));
  ASSERT_FALSE(stats.formats.empty());
  const statistics::FormatStatistics current = stats.formats.back();
  EXPECT_EQ(stats.state, statistics::DeviceState::kStreaming);
  EXPECT_NEAR(current.fps, 30.0, 3.0);
  EXPECT_NEAR(current.intervalMs.mean, 1000.0 / 30, 4.0);
  EXPECT_GE(current.delivered, std::uint64_t{40});
  EXPECT_EQ(current.format.width, 320);
  EXPECT_NEAR(current.format.nominalFps, 30.0, 0.01);
  EXPECT_GE(grabs, 30);
  driver.Disconnect();
  EXPECT_FALSE(driver.IsConnected());
}

TEST(GstDriver, RefusesWhatIsNoVideoWithOneClearMessageAndNoHang) {
  TempDir dir;
  const std::string text = dir.Path() + "/notes.txt";
  std::ofstream(text) << "this is not a video\n";
  const std::string noise = dir.Path() + "/noise.mp4";
  {
    std::ofstream out(noise, std::ios::binary);
    for (int i = 0; i < 50000; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  const std::string audio = dir.Path() + "/tone.wav";
  ASSERT_TRUE(RunPipeline("audiotestsrc num-buffers=20 ! wavenc ! filesink location=\"" + audio + "\""));
  for (const std::string& path : {text, noise, audio}) {
    std::string error;
    std::optional<MediaSource> source = ParseMediaSource(path, &error);
    ASSERT_TRUE(source) << error;
    GstCaptureDriver driver(*source);
    const auto start = Clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(driver.Connect()) << path;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << path;
    EXPECT_FALSE(driver.LastError().empty()) << path;
    EXPECT_NE(said.find("cannot open \"" + path + "\""), std::string::npos) << said;
    if (path == audio) {
      EXPECT_NE(driver.LastError().find("no video"), std::string::npos) << driver.LastError();
    }
  }
  // A directory and a FIFO get no driver, at once.
  const std::string fifo = dir.Path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const drivers::DeviceBackend backend = drivers::MeasureBackend(nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(backend.makeDriver(fifo), nullptr);
  EXPECT_EQ(backend.makeDriver(dir.Path()), nullptr);
  EXPECT_EQ(backend.makeDriver("ftp://127.0.0.1/x"), nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_NE(backend.makeDriver(text), nullptr);
}

TEST(GstDriver, ARefusedLoopbackCameraIsSaidOnceWithItsPasswordMasked) {
  const std::string url = "rtsp://viewer:Zq7secretPw@127.0.0.1:1/stream";
  std::string error;
  std::optional<MediaSource> source = ParseMediaSource(url, &error);
  ASSERT_TRUE(source) << error;
  GstCaptureDriver driver(*source);
  ::testing::internal::CaptureStderr();
  const auto start = Clock::now();
  EXPECT_FALSE(driver.Connect());
  EXPECT_FALSE(driver.Connect());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(21));
  const std::string masked = "rtsp://viewer:***@127.0.0.1:1/stream";
  EXPECT_EQ(driver.Name(), masked);
  EXPECT_NE(said.find("cannot open \"" + masked + "\": the server could not be reached or refused the connection"),
            std::string::npos)
      << said;
  // Once, however often it is tried.
  EXPECT_EQ(said.find("cannot open", said.find("cannot open") + 1), std::string::npos) << said;
  for (const std::string& text : {said, driver.Name(), driver.LastError()}) {
    EXPECT_EQ(text.find("Zq7secretPw"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace cameras::gstreamer
