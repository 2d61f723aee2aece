// The Statistics window's model: what it shows for a device, for none, and across refreshes.
#include "cameras/statistics/statistics_model.h"

#include "cameras/statistics/statistics_report.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <algorithm>

namespace cameras::statistics {
namespace {

TEST(StatisticsModel, ShowsTheSourcesFiguresAndFollowsTheDevice) {
  FrameStatistics stats("Test pattern");
  stats.BeginFormat({"RGB 24 bits", 320, 240, 60});
  std::int64_t now = 0;
  bool present = true;
  StatisticsModel model([&](DeviceStatistics* out) {
    if (!present) return false;
    *out = stats.Snapshot(now);
    return true;
  });
  EXPECT_EQ(model.Refreshes(), 1);
  for (std::uint32_t i = 0; i < 121; ++i)
    stats.RecordBuffer(i, std::int64_t{i} * 1'000'000'000 / 60, 230400, FrameStatistics::Buffer::kGood);
  now = 2'000'000'000;
  model.Refresh();
  EXPECT_EQ(model.Heading(), "Test pattern: streaming");
  EXPECT_EQ(model.Title(), "Statistics - 60 fps, 0 shown/s");
  ASSERT_EQ(model.Figures().formats.size(), 1u);
  EXPECT_NEAR(model.Figures().formats.back().fpsLastSecond, 60, 1e-6);
  ASSERT_GE(model.Rows().size(), 5u);
  EXPECT_EQ(model.Rows()[0].value, "RGB 24 bits 320 x 240 at 60 fps");
  EXPECT_EQ(model.Rows()[3].label, "Rate, last second");
  EXPECT_EQ(model.Rows()[3].value, "60.00 fps");
  EXPECT_EQ(model.Plot().size(), 120u);
  EXPECT_NEAR(model.NominalIntervalMs(), 1000.0 / 60, 1e-9);

  stats.RecordDeviceLost(0);
  model.Refresh();
  EXPECT_EQ(model.Heading(), "Test pattern: disconnected (disconnected 1x)");
  EXPECT_EQ(model.Title(), "Statistics - disconnected");
  // Lost after the last frame at 2 s, frames 1/60 s apart; at 5 s: 3 - 1/60 s without the
  // frames it would have sent, 179 of them.
  now = 5'000'000'000;
  model.Refresh();
  ASSERT_FALSE(model.Rows().empty());
  EXPECT_EQ(model.Rows().back().label, "Disconnected");
  EXPECT_EQ(model.Rows().back().value, "1 times, 2.98 s, 179 frames lost");

  present = false;
  model.Refresh();
  EXPECT_FALSE(model.HasDevice());
  EXPECT_EQ(model.Heading(), "No capture device");
  EXPECT_EQ(model.Title(), "Statistics - no device");
  EXPECT_TRUE(model.Rows().empty());
  EXPECT_TRUE(model.Plot().empty());
  EXPECT_EQ(model.Refreshes(), 5);
}

// The rows of the figures that come from shown frames, each to its decimals.
TEST(StatisticsModel, ShownFramesRowsToTheirDecimals) {
  FrameStatistics stats("Cam");
  stats.BeginFormat({"YUYV", 64, 48, 30});
  for (std::uint32_t i = 0; i < 4; ++i) {
    stats.RecordBuffer(i, std::int64_t{i} * 1'000'000'000 / 30, 6144, FrameStatistics::Buffer::kGood);
    stats.RecordShown(i, 5'000'000 + i * 1'000'000, 1'500'000 + i * 250'000);
  }
  StatisticsModel model([&](DeviceStatistics* out) {
    *out = stats.Snapshot(100'000'000);
    return true;
  });
  std::map<std::string, std::string> rows;
  for (const auto& row : model.Rows()) rows[row.label] = row.value;
  EXPECT_EQ(rows["Age at the grab"], "5.0 / 6.5 / 8.0 ms");
  EXPECT_EQ(rows["Conversion time"], "1.500 / 1.875 / 2.250 ms");
}

// A format of two planes shows the bytes of each beside the whole frame's; one plane does not.
TEST(StatisticsModel, BytesPerFrameNameEachPlaneOfAMultiPlaneFormat) {
  for (const unsigned planes : {1u, 2u}) {
    FrameStatistics stats("Cam");
    stats.BeginFormat({"NM12", 640, 360, 30});
    FrameStatistics::BufferInfo b;
    b.planes = planes;
    b.planeBytes[0] = 230400;
    b.planeBytes[1] = planes == 2 ? 115200 : 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
      b.sequence = i;
      b.timestampNs = std::int64_t{i} * 1'000'000'000 / 30;
      stats.RecordBuffer(b);
    }
    StatisticsModel model([&](DeviceStatistics* out) {
      *out = stats.Snapshot(100'000'000);
      return true;
    });
    std::map<std::string, std::string> rows;
    for (const auto& row : model.Rows()) rows[row.label] = row.value;
    EXPECT_EQ(rows["Bytes per frame"],
              planes == 2 ? "345600 / 345600 / 345600  (230400 + 115200 by plane)" : "230400 / 230400 / 230400 ")
        << planes;
  }
}

TEST(StatisticsModel, EarlierFormatsAreListedApart) {
  FrameStatistics stats("cam");
  stats.BeginFormat({"YUYV", 640, 480, 30});
  stats.RecordBuffer(0, 0, 1, FrameStatistics::Buffer::kGood);
  stats.BeginFormat({"MJPG", 1280, 720, 30});
  StatisticsModel model([&](DeviceStatistics* out) {
    *out = stats.Snapshot(0);
    return true;
  });
  ASSERT_EQ(model.EarlierFormats().size(), 1u);
  EXPECT_EQ(model.EarlierFormats()[0], "YUYV 640 x 480 at 30 fps: 1 frames, 0.00 fps, 0 dropped");
  EXPECT_EQ(model.Rows()[1].value, "0") << "the current format starts at zero";
}

// A format used again gets no second line: each earlier format is listed once, with the
// figures of its latest use, the most recent first, and the current format not at all.
TEST(StatisticsModel, EarlierFormatsListEachFormatOnceWithItsLatestFigures) {
  const FormatInfo yuyv30{"YUYV", 640, 480, 30};
  const FormatInfo yuyv15{"YUYV", 640, 480, 15};
  const FormatInfo mjpg{"MJPG", 1280, 720, 30};
  FrameStatistics stats("cam");
  std::uint32_t sequence = 0;
  // Each use delivers a different number of frames, so that a line shows which use it is from.
  const struct {
    FormatInfo format;
    int frames;
  } uses[] = {{yuyv30, 1}, {yuyv15, 2}, {yuyv30, 3}, {mjpg, 4}, {yuyv15, 5}, {yuyv30, 6}};
  for (const auto& use : uses) {
    stats.BeginFormat(use.format);
    for (int i = 0; i < use.frames; ++i) stats.RecordBuffer(sequence++, 0, 1, FrameStatistics::Buffer::kGood);
  }
  StatisticsModel model([&](DeviceStatistics* out) {
    *out = stats.Snapshot(0);
    return true;
  });
  EXPECT_EQ(model.Rows()[0].value, "YUYV 640 x 480 at 30 fps");
  EXPECT_EQ(model.Rows()[1].value, "6");
  EXPECT_EQ(model.EarlierFormats(), (std::vector<std::string>{
                                        "YUYV 640 x 480 at 15 fps: 5 frames, 0.00 fps, 0 dropped",
                                        "MJPG 1280 x 720 at 30 fps: 4 frames, 0.00 fps, 0 dropped",
                                    }));

  // 60 changes between two rates leave one earlier line.
  for (int i = 0; i < 60; ++i) stats.BeginFormat(i % 2 ? yuyv30 : yuyv15);
  stats.BeginFormat(mjpg);
  model.Refresh();
  EXPECT_EQ(model.EarlierFormats(), (std::vector<std::string>{
                                        "YUYV 640 x 480 at 30 fps: 0 frames, 0.00 fps, 0 dropped",
                                        "YUYV 640 x 480 at 15 fps: 0 frames, 0.00 fps, 0 dropped",
                                    }));
}

}  // namespace
}  // namespace cameras::statistics

namespace cameras::statistics {
namespace {

// A network source's receiver figures: rows of the window and lines of the text report, with
// "-" for what the receiver does not give and no RTP lines for a stream that is no RTP.
TEST(StatisticsModel, ANetworkSourceShowsItsReceiverFigures) {
  FrameStatistics stats("rtsp://viewer:***@127.0.0.1/cam");
  stats.BeginFormat({"RGB 32 bits", 320, 240, 30});
  for (std::uint32_t i = 0; i < 31; ++i)
    stats.RecordBuffer(i, std::int64_t{i} * 1'000'000'000 / 30, 307200, FrameStatistics::Buffer::kGood);
  struct Case {
    NetworkStatistics network;
    std::vector<std::pair<std::string, std::string>> rows;
  };
  NetworkStatistics rtp;
  rtp.transport = "UDP";
  rtp.bitrateKbps = 975.4;
  rtp.meanBitrateKbps = 1103.08;
  rtp.haveLatency = true;
  rtp.latencyMs = 220;
  rtp.bufferLatencyMs = 200;
  rtp.haveRtp = true;
  rtp.packetsReceived = 280;
  rtp.packetsLost = 7;
  rtp.packetsLate = 1;
  rtp.packetsDuplicate = 2;
  rtp.packetJitterMs = 0.948;
  NetworkStatistics http;
  http.transport = "HTTP";
  http.bitrateKbps = 2000;
  http.meanBitrateKbps = 1999.6;
  const std::vector<Case> cases = {
      {rtp,
       {{"Transport", "UDP"},
        {"Bitrate", "975 kbit/s (1103 over the run)"},
        {"Latency", "220 ms (jitter buffer 200 ms)"},
        {"RTP packets", "280 received, 7 lost, 1 late, 2 duplicated"},
        {"Packet jitter", "0.95 ms"}}},
      {http, {{"Transport", "HTTP"}, {"Bitrate", "2000 kbit/s (2000 over the run)"}, {"Latency", "-"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network.transport);
    StatisticsModel model([&](DeviceStatistics* out) {
      *out = stats.Snapshot(1'000'000'000);
      out->network = c.network;
      return true;
    });
    const std::vector<StatisticsModel::Row>& rows = model.Rows();
    for (const auto& [label, value] : c.rows) {
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.label == label; });
      ASSERT_NE(row, rows.end()) << label;
      EXPECT_EQ(row->value, value) << label;
    }
    const bool rtpRows = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.label == "RTP packets"; });
    EXPECT_EQ(rtpRows, c.network.haveRtp);
    DeviceStatistics figures = stats.Snapshot(1'000'000'000);
    figures.network = c.network;
    const std::string text = ReportText(figures, 1.0);
    EXPECT_NE(text.find("Network:\n  Transport:"), std::string::npos) << text;
    EXPECT_NE(text.find(c.rows[1].second), std::string::npos) << text;
  }
  // A camera that is no network source shows none of these.
  StatisticsModel plain([&](DeviceStatistics* out) {
    *out = stats.Snapshot(1'000'000'000);
    return true;
  });
  for (const auto& row : plain.Rows()) EXPECT_NE(row.label, "Transport");
  EXPECT_EQ(ReportText(stats.Snapshot(1'000'000'000), 1.0).find("Network:"), std::string::npos);
}

}  // namespace
}  // namespace cameras::statistics
