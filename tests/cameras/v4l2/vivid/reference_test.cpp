// `tavreltest --measure --json` against v4l2-ctl's own stream of the same vivid device in the
// same boot: the jitter, the device rate and the drop share the program reports are compared
// with the figures this file computes from the sequence numbers and timestamps that
// `v4l2-ctl --stream-mmap --verbose` prints; an unplug of 2 s (the driver unbound and bound
// again through sysfs) is checked against the test's own clock; the bytes of both planes of a
// multi-planar format against v4l2-ctl's bytesused. Each case prints the program's figures
// beside the reference ones.
// Run inside the vivid VM by scripts/test-vivid (v4l2-ctl is on the VM's PATH); elsewhere
// every test is skipped.
#include "tests/cameras/v4l2/vivid/vivid_commands.h"
#include "tests/cameras/v4l2/vivid/vivid_device.h"
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavrel_test::Command;
using tavrel_test::Program;
using tavrel_test::ProgramPath;
using tavrel_test::VividDevice;
using Clock = std::chrono::steady_clock;

// `tavreltest --measure ARGS --json`.
Command Measure(std::vector<std::string> args) {
  args.insert(args.begin(), "--measure");
  args.push_back("--json");
  return Program(args);
}

// The figures of the run's last format.
QJsonObject LastFormat(const QJsonObject& report) {
  const QJsonArray formats = report["formats"].toArray();
  return formats.isEmpty() ? QJsonObject() : formats.last().toObject();
}

// One buffer v4l2-ctl dequeued: "cap dqbuf: 2 seq:      6 bytesused: 115200 ts: 11.456383 ...",
// with "230400/115200" for the planes of a multi-planar buffer.
struct CtlBuffer {
  std::uint64_t sequence = 0;
  double seconds = 0;
  std::vector<std::uint32_t> planeBytes;
};

std::vector<CtlBuffer> ParseCtlStream(const std::string& text) {
  static const std::regex line(R"(dqbuf:\s*\d+\s+seq:\s*(\d+)\s+bytesused:\s*([0-9/]+).*\sts:\s*(\d+)\.(\d{6}))");
  std::vector<CtlBuffer> buffers;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    CtlBuffer b;
    b.sequence = std::stoull(m[1].str());
    std::istringstream planes(m[2].str());
    for (std::string p; std::getline(planes, p, '/');)
      b.planeBytes.push_back(static_cast<std::uint32_t>(std::stoul(p)));
    b.seconds = static_cast<double>(std::stoll(m[3].str())) + static_cast<double>(std::stoll(m[4].str())) / 1e6;
    buffers.push_back(b);
  }
  return buffers;
}

// Figures computed here from v4l2-ctl's buffers.
struct Reference {
  std::size_t frames = 0;
  double jitterMs = 0;   // RMS of the deviations from the nominal clock about their straight line
  double deviceFps = 0;  // sequence numbers per second
  double fps = 0;        // delivered frames per second
  double dropShare = 0;  // sequence numbers missing, of all the sequence numbers spanned
};

// The deviation of each frame from the nominal clock, t - t0 - (seq - seq0) * nominal, has the
// offset and the drift between vivid's clock and the nominal one taken out by an ordinary
// least-squares line against the sequence number (two passes over the points, means first);
// the jitter is the root mean square of what remains.
Reference ComputeReference(const std::vector<CtlBuffer>& b, double nominalFps) {
  Reference r;
  r.frames = b.size();
  if (b.size() < 3) return r;
  const double nominalMs = 1000.0 / nominalFps;
  std::vector<double> x, y;
  for (const CtlBuffer& f : b) {
    const auto steps = static_cast<double>(f.sequence - b.front().sequence);
    x.push_back(steps);
    y.push_back((f.seconds - b.front().seconds) * 1000.0 - steps * nominalMs);
  }
  const auto n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / n;
    my += y[i] / n;
  }
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  const double slope = sxy / sxx;
  double squares = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double residual = y[i] - (my + slope * (x[i] - mx));
    squares += residual * residual;
  }
  r.jitterMs = std::sqrt(squares / n);
  const double span = b.back().seconds - b.front().seconds;
  const auto sequences = static_cast<double>(b.back().sequence - b.front().sequence);
  r.deviceFps = sequences / span;
  r.fps = (n - 1) / span;
  r.dropShare = (sequences + 1 - n) / (sequences + 1);
  return r;
}

// `v4l2-ctl --stream-mmap --stream-count=COUNT --verbose` on `device`, in the format it has or
// the one `setFormat` ("width=640,height=360,pixelformat=NM12") sets first.
std::vector<CtlBuffer> CtlStream(const std::string& device, int count, const std::string& setFormat = {}) {
  std::vector<std::string> argv{"v4l2-ctl", "-d", device};
  if (!setFormat.empty()) argv.push_back("--set-fmt-video=" + setFormat);
  argv.insert(argv.end(), {"--stream-mmap", "--stream-count=" + std::to_string(count), "--verbose"});
  Command ctl(argv);
  EXPECT_EQ(ctl.Run(), 0) << ctl.err;
  // v4l2-ctl prints the buffers on standard error or standard output depending on its version.
  return ParseCtlStream(ctl.out + ctl.err);
}

class VividReference : public ::testing::Test {
 protected:
  void SetUp() override {
    m_vivid = std::make_unique<VividDevice>();
    if (m_vivid->Path().empty()) GTEST_SKIP() << "no vivid capture device (run through vivid-run)";
    ASSERT_FALSE(ProgramPath().empty()) << "TAVRELTEST_PROGRAM is not set (scripts/test-vivid sets it)";
    Command version({"v4l2-ctl", "--version"});
    ASSERT_EQ(version.Run(), 0) << "v4l2-ctl is not on the PATH (the vivid VM has it)";
    m_vivid->Set("osd_text_mode", m_vivid->MenuIndex("osd_text_mode", "None"));
    m_vivid->Set("percentage_of_dropped_buffers", 0);
  }
  void TearDown() override {
    if (m_vivid && !m_vivid->Path().empty()) m_vivid->Set("percentage_of_dropped_buffers", 0);
  }

  std::unique_ptr<VividDevice> m_vivid;
};

// At 15 and 30 fps, with none and half of vivid's frames dropped: v4l2-ctl streams the device
// first, then the program measures it for as long. The jitter is within 1 ms of the one computed
// from v4l2-ctl's timestamps (two runs of the same device one after the other, not the same
// frames); the device rate from the sequence numbers is vivid's rate whatever share is dropped,
// as it is from v4l2-ctl's sequence numbers; the drop shares of both are vivid's setting.
TEST_F(VividReference, JitterDeviceRateAndDropsAgreeWithV4l2Ctl) {
  constexpr double kSeconds = 12;
  const struct {
    int fps;
    int dropPercent;
  } cases[] = {{15, 0}, {15, 50}, {30, 0}, {30, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.dropPercent) + " % dropped");
    ASSERT_TRUE(m_vivid->Set("percentage_of_dropped_buffers", c.dropPercent));
    ASSERT_TRUE(tavrel_test::CtlSet(m_vivid->Path(), {"YUYV", 320, 180, static_cast<double>(c.fps)}));
    const int count = static_cast<int>(kSeconds * c.fps * (100 - c.dropPercent) / 100);
    // About 90 to 360 frames due: the share one run sees spreads by 2.6 to 3.7 points at 50 %.
    const double shareBound = c.dropPercent > 0 ? 0.12 : 0.03;
    // vivid skips frames and stamps late ones when the VM is held up (a busy host): such a moment
    // in one run and not in the other is none of the program's doing, so a case whose figures
    // disagree is measured once more, and the second pair must agree.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      const std::vector<CtlBuffer> buffers = CtlStream(m_vivid->Path(), count);
      ASSERT_GE(buffers.size(), static_cast<std::size_t>(count) * 9 / 10);
      const Reference ref = ComputeReference(buffers, c.fps);

      Command run = Measure({std::to_string(static_cast<int>(kSeconds)), "--device", m_vivid->Path(), "--format",
                             "YUYV:320x180@" + std::to_string(c.fps)});
      ASSERT_EQ(run.Run(), 0) << run.err;
      const QJsonObject report = json_test::ParseObject(run.out);
      ASSERT_EQ(report["formats"].toArray().size(), 1) << run.out;
      const QJsonObject f = LastFormat(report);
      ASSERT_EQ(f["nominal_fps"].toDouble(), c.fps) << run.out;
      const double jitter = f["jitter_ms"].toDouble(-1);
      const double deviceFps = f["device_fps"].toDouble(-1);
      const double dropShare = f["drop_share"].toDouble(-1);
      std::printf(
          "%2d fps, %2d %% dropped: jitter %.3f ms (v4l2-ctl %.3f), device rate %.3f fps (v4l2-ctl %.3f), "
          "delivered %.3f fps (v4l2-ctl %.3f), drop share %.3f (v4l2-ctl %.3f)\n",
          c.fps, c.dropPercent, jitter, ref.jitterMs, deviceFps, ref.deviceFps, f["fps"].toDouble(), ref.fps, dropShare,
          ref.dropShare);
      const double wanted = c.dropPercent / 100.0;
      const bool agree = std::abs(jitter - ref.jitterMs) <= 1.0 && std::abs(ref.deviceFps - c.fps) <= c.fps * 0.01 &&
                         std::abs(deviceFps - ref.deviceFps) <= c.fps * 0.01 &&
                         std::abs(dropShare - wanted) <= shareBound && std::abs(ref.dropShare - wanted) <= shareBound;
      if (agree) break;
      if (attempt < 2) continue;
      EXPECT_NEAR(jitter, ref.jitterMs, 1.0) << run.out;
      EXPECT_NEAR(ref.deviceFps, c.fps, c.fps * 0.01) << "vivid's own rate, from v4l2-ctl's sequence numbers";
      EXPECT_NEAR(deviceFps, ref.deviceFps, c.fps * 0.01) << run.out;
      EXPECT_NEAR(dropShare, wanted, shareBound) << run.out;
      EXPECT_NEAR(ref.dropShare, wanted, shareBound) << "from v4l2-ctl's sequence numbers";
    }
  }
}

// vivid unplugged for 2 s (unbound from its driver and bound again) 3 s into a 10 s run: the
// report counts about 2 s away (the test's own clock from the unbind to the bind, plus the time
// the program takes to find the camera again) and the frames the nominal rate gives it, so that
// the frames delivered and those lost while away add up to the run; the rate over the connected
// time stays vivid's, the exit status is 3 and the state "interrupted". Unplugged 2 s before the
// end of a 4 s run and left away: status 3 and the state "disconnected".
TEST_F(VividReference, UnplugInsideARunIsCountedAsTimeAwayAndFramesLost) {
  constexpr int kFps = 30;
  ASSERT_TRUE(tavrel_test::CtlSet(m_vivid->Path(), {"YUYV", 320, 180, kFps}));
  const std::string format = "YUYV:320x180@" + std::to_string(kFps);
  m_vivid->Close();

  Command run = Measure({"10", "--device", m_vivid->Path(), "--format", format});
  const auto start = Clock::now();
  ASSERT_TRUE(run.Start());
  std::this_thread::sleep_until(start + std::chrono::seconds(3));
  const auto unbound = Clock::now();
  ASSERT_TRUE(VividDevice::Unbind());
  std::this_thread::sleep_until(unbound + std::chrono::seconds(2));
  ASSERT_TRUE(VividDevice::Bind());
  const double away = std::chrono::duration<double>(Clock::now() - unbound).count();
  const int status = run.Wait();
  const QJsonObject r = json_test::ParseObject(run.out);
  const double down = r["seconds_disconnected"].toDouble(-1);
  const double seconds = r["seconds"].toDouble();
  const double lost = r["frames_lost_disconnected"].toDouble(-1);
  const double frames = r["frames"].toDouble();
  std::printf(
      "unplugged %.3f s (test's clock) in a %.3f s run: away %.3f s, %g frames lost, %g delivered, "
      "%.3f fps connected, %.3f fps over the run, exit %d\n",
      away, seconds, down, lost, frames, r["fps_connected"].toDouble(), r["fps_whole_run"].toDouble(), status);
  EXPECT_EQ(status, 3) << run.err;
  EXPECT_EQ(r["state"].toString().toStdString(), "interrupted") << run.out;
  EXPECT_EQ(r["disconnects"].toInt(), 1) << run.out;
  EXPECT_GE(down, away - 0.15) << run.out;
  EXPECT_LE(down, away + 1.5) << "finding the camera again took long: " << run.out;
  EXPECT_NEAR(lost, down * kFps, 2) << run.out;
  // The run's first frame comes a little after its start: a few frames short of the whole.
  EXPECT_NEAR(frames + lost, seconds * kFps, 0.05 * seconds * kFps) << run.out;
  EXPECT_NEAR(r["fps_connected"].toDouble(), kFps, 1.5) << run.out;
  EXPECT_NEAR(r["fps_whole_run"].toDouble(), kFps * (seconds - down) / seconds, 1.5) << run.out;
  // The time away is no interval between consecutive frames and no deviation from the clock:
  // the stream before and the one after are each measured on their own.
  const QJsonObject f = LastFormat(r);
  std::printf("  across the unplug: longest consecutive interval %.3f ms, jitter %.3f ms\n",
              f["interval_ms"].toObject()["max"].toDouble(), f["jitter_ms"].toDouble());
  EXPECT_LT(f["interval_ms"].toObject()["max"].toDouble(), 3 * 1000.0 / kFps) << run.out;
  EXPECT_LT(f["jitter_ms"].toDouble(), 8) << run.out;

  // The camera is back on whatever node it has now; unplugged again and left away.
  m_vivid = std::make_unique<VividDevice>();
  ASSERT_FALSE(m_vivid->Path().empty());
  m_vivid->Close();
  Command gone = Measure({"4", "--device", m_vivid->Path(), "--format", format});
  const auto goneStart = Clock::now();
  ASSERT_TRUE(gone.Start());
  std::this_thread::sleep_until(goneStart + std::chrono::seconds(2));
  const auto goneAt = Clock::now();
  ASSERT_TRUE(VividDevice::Unbind());
  const int goneStatus = gone.Wait();
  const double goneFor = std::chrono::duration<double>(Clock::now() - goneAt).count();
  ASSERT_TRUE(VividDevice::Bind());
  const QJsonObject g = json_test::ParseObject(gone.out);
  const double goneDown = g["seconds_disconnected"].toDouble(-1);
  std::printf("unplugged for the last %.3f s (test's clock): away %.3f s, exit %d, state %s\n", goneFor, goneDown,
              goneStatus, g["state"].toString().toStdString().c_str());
  EXPECT_EQ(goneStatus, 3) << gone.err;
  EXPECT_EQ(g["state"].toString().toStdString(), "disconnected") << gone.out;
  EXPECT_EQ(g["disconnects"].toInt(), 1) << gone.out;
  EXPECT_NEAR(goneDown, goneFor, 0.5) << gone.out;
  m_vivid = std::make_unique<VividDevice>();
  ASSERT_FALSE(m_vivid->Path().empty());
}

// NM12 at 640 x 360 on the multi-planar instance: a plane of luma (640 x 360 bytes) and one of
// interleaved chroma (half that). The report gives each plane's bytes as v4l2-ctl's bytesused
// says, and their sum as the frame's; the frame log (--frames) has both on every row.
TEST_F(VividReference, BytesOfBothPlanesOfAMultiPlanarFormat) {
  VividDevice mp(/*multiPlanar=*/true);
  ASSERT_FALSE(mp.Path().empty());
  mp.Close();
  const std::vector<CtlBuffer> buffers = CtlStream(mp.Path(), 4, "width=640,height=360,pixelformat=NM12");
  ASSERT_EQ(buffers.size(), 4u);
  ASSERT_EQ(buffers[0].planeBytes.size(), 2u);
  const std::uint32_t luma = buffers[0].planeBytes[0];
  const std::uint32_t chroma = buffers[0].planeBytes[1];
  EXPECT_EQ(luma, 640u * 360);
  EXPECT_EQ(chroma, 640u * 360 / 2);

  const std::string frames = "/tmp/tavreltest-reference-frames.csv";
  Command run = Measure({"2", "--device", mp.Path(), "--format", "NM12:640x360", "--frames", frames});
  ASSERT_EQ(run.Run(), 0) << run.err;
  const QJsonObject f = LastFormat(json_test::ParseObject(run.out));
  const QJsonArray planes = f["plane_bytes"].toArray();
  std::printf("NM12 640 x 360: planes %g + %g = %g bytes (v4l2-ctl %u + %u)\n", planes[0].toObject()["min"].toDouble(),
              planes[1].toObject()["min"].toDouble(), f["bytes"].toObject()["min"].toDouble(), luma, chroma);
  ASSERT_EQ(planes.size(), 2) << run.out;
  for (const char* key : {"min", "max"}) {
    EXPECT_EQ(planes[0].toObject()[key].toDouble(), luma) << run.out;
    EXPECT_EQ(planes[1].toObject()[key].toDouble(), chroma) << run.out;
    EXPECT_EQ(f["bytes"].toObject()[key].toDouble(), luma + chroma) << run.out;
  }

  std::ifstream csv(frames);
  std::string header;
  ASSERT_TRUE(std::getline(csv, header));
  const std::string expected = "sequence,timestamp_ns,interval_ms,skipped_before,bytes_total,bytes_plane0,bytes_plane1";
  ASSERT_EQ(header.substr(0, expected.size()), expected);
  int rows = 0;
  for (std::string line; std::getline(csv, line); ++rows) {
    std::vector<std::string> field;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) field.push_back(cell);
    ASSERT_GE(field.size(), 7u) << line;
    EXPECT_EQ(field[4], std::to_string(luma + chroma)) << line;
    EXPECT_EQ(field[5], std::to_string(luma)) << line;
    EXPECT_EQ(field[6], std::to_string(chroma)) << line;
  }
  EXPECT_EQ(rows, f["frames"].toInt() + f["dropped_by_driver"].toInt()) << "one row per buffer dequeued";
  std::remove(frames.c_str());
}

}  // namespace
