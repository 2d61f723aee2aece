// The --measure JSON report and its error object, read back with Qt's JSON parser: the fields,
// the nulls where a figure has no value, the schema version and the device's identity.
#include "cameras/measure/measure_json.h"
#include "tests/support/json_read_back.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <string>

namespace {

using cameras::drivers::CaptureDeviceInfo;
using cameras::measure::JsonLine;
using cameras::measure::MeasureErrorJson;
using cameras::measure::MeasureReportJson;
using cameras::statistics::DeviceStatistics;
using cameras::statistics::FrameStatistics;

constexpr std::int64_t kMs = 1'000'000;

QJsonObject ReadBack(const QJsonObject& object) {
  const std::string line = JsonLine(object);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  return json_test::ParseObject(line);
}

using json_test::Text;

CaptureDeviceInfo Webcam() {
  CaptureDeviceInfo d;
  d.path = "/dev/video3";
  d.card = "HD Webcam \"C270\"";
  d.byIdName = "usb-046d_HD_Webcam_C270_8F3A1B2C-video-index0";
  d.usable = true;
  d.driver = "uvcvideo";
  d.busInfo = "usb-0000:00:14.0-1";
  d.serial = "8F3A1B2C";
  return d;
}

// Two formats: YUYV with frames 0 and 2 (one missing) 66 ms apart, then GREY with a single
// frame and no rate named by the device.
DeviceStatistics TwoFormats() {
  FrameStatistics stats("HD Webcam \"C270\" (/dev/video3)");
  stats.BeginFormat({"YUYV", 320, 180, 30, "YUYV", "YUYV 4:2:2"});
  stats.RecordBuffer(0, 0, 115200, FrameStatistics::Buffer::kGood);
  stats.RecordBuffer(2, 66 * kMs, 115200, FrameStatistics::Buffer::kGood);
  stats.BeginFormat({"GREY", 160, 120, 0, "GREY", "8-bit Greyscale"});
  stats.RecordBuffer(0, 100 * kMs, 19200, FrameStatistics::Buffer::kGood);
  return stats.Snapshot(100 * kMs);
}

TEST(MeasureJson, ReportCarriesTheFiguresWithNullWhereThereIsNoValue) {
  const QJsonObject r = ReadBack(MeasureReportJson(TwoFormats(), 5, Webcam()));
  EXPECT_EQ(r["schema"].toInt(), 1);
  EXPECT_EQ(Text(r["state"]), "streaming");
  EXPECT_EQ(r["seconds"].toDouble(), 5);
  EXPECT_EQ(r["disconnects"].toInt(-1), 0);
  EXPECT_EQ(r["frames"].toInt(), 3);   // 2 + 1
  EXPECT_EQ(r["dropped"].toInt(), 1);  // sequence 1 is missing
  // The current format has one frame: no rate, but a drop share (0 of 1).
  EXPECT_TRUE(r["fps"].isNull());
  EXPECT_EQ(r["drop_share"].toDouble(-1), 0);

  const QJsonArray formats = r["formats"].toArray();
  ASSERT_EQ(formats.size(), 2);
  const QJsonObject yuyv = formats[0].toObject();
  EXPECT_EQ(Text(yuyv["pixel_format"]["fourcc"]), "YUYV");
  EXPECT_EQ(Text(yuyv["pixel_format"]["description"]), "YUYV 4:2:2");
  EXPECT_EQ(yuyv["width"].toInt(), 320);
  EXPECT_EQ(yuyv["height"].toInt(), 180);
  EXPECT_EQ(yuyv["nominal_fps"].toDouble(), 30);
  EXPECT_EQ(yuyv["frames"].toInt(), 2);
  EXPECT_EQ(yuyv["dropped_by_device"].toInt(), 1);
  EXPECT_EQ(yuyv["dropped_by_driver"].toInt(-1), 0);
  EXPECT_DOUBLE_EQ(yuyv["drop_share"].toDouble(), 1.0 / 3);
  // Frames 0 and 2: not consecutive, so no interval; the gap is counted apart.
  EXPECT_EQ(yuyv["interval_ms"]["count"].toInt(-1), 0);
  EXPECT_TRUE(yuyv["interval_ms"]["mean"].isNull());
  EXPECT_EQ(yuyv["gaps"].toInt(), 1);
  EXPECT_EQ(yuyv["longest_gap_frames"].toInt(), 1);
  EXPECT_DOUBLE_EQ(yuyv["longest_gap_ms"].toDouble(), 66);
  EXPECT_EQ(yuyv["last_sequence"].toInt(), 2);
  EXPECT_DOUBLE_EQ(yuyv["bytes"]["max"].toDouble(), 115200);
  EXPECT_DOUBLE_EQ(yuyv["seconds"].toDouble(), 0.066);
  EXPECT_TRUE(yuyv["age_ms"]["mean"].isNull()) << "nothing was shown";
  EXPECT_TRUE(yuyv["convert_ms"]["min"].isNull());

  const QJsonObject grey = formats[1].toObject();
  EXPECT_EQ(Text(grey["pixel_format"]["fourcc"]), "GREY");
  EXPECT_TRUE(grey["nominal_fps"].isNull()) << "the device named no rate";
  EXPECT_EQ(grey["frames"].toInt(), 1);
  for (const char* figure : {"min", "mean", "max", "stddev"}) {
    EXPECT_TRUE(grey["interval_ms"][figure].isNull()) << "one frame has no interval: " << figure;
  }
  EXPECT_EQ(grey["interval_ms"]["count"].toInt(-1), 0);
  EXPECT_TRUE(grey["fps"].isNull());
  EXPECT_TRUE(grey["fps_last_second"].isNull());
  EXPECT_EQ(grey["seconds"].toDouble(-1), 0);
}

// The rates over the run: the frames over the time connected, and over the whole run; null
// when there is no such time.
TEST(MeasureJson, RatesOverTheTimeConnectedAndTheWholeRun) {
  DeviceStatistics stats = TwoFormats();  // 3 frames
  stats.disconnects = 1;
  stats.secondsDisconnected = 2;
  stats.framesLostDisconnected = 60;
  const QJsonObject r = ReadBack(MeasureReportJson(stats, 5, Webcam()));
  EXPECT_EQ(r["disconnects"].toInt(), 1);
  EXPECT_EQ(r["seconds_disconnected"].toDouble(), 2);
  EXPECT_EQ(r["frames_lost_disconnected"].toInt(), 60);
  EXPECT_DOUBLE_EQ(r["fps_connected"].toDouble(-1), 3.0 / 3);
  EXPECT_DOUBLE_EQ(r["fps_whole_run"].toDouble(-1), 3.0 / 5);
  stats.secondsDisconnected = 5;  // gone the whole time
  const QJsonObject gone = ReadBack(MeasureReportJson(stats, 5, Webcam()));
  EXPECT_TRUE(gone["fps_connected"].isNull());
  EXPECT_DOUBLE_EQ(gone["fps_whole_run"].toDouble(-1), 3.0 / 5);
  const QJsonObject none = ReadBack(MeasureReportJson(TwoFormats(), 0, Webcam()));
  EXPECT_TRUE(none["fps_connected"].isNull());
  EXPECT_TRUE(none["fps_whole_run"].isNull());
}

TEST(MeasureJson, ReportNamesTheDeviceInSeparateFields) {
  const QJsonObject device = ReadBack(MeasureReportJson(TwoFormats(), 5, Webcam()))["device"].toObject();
  EXPECT_EQ(Text(device["name"]), "HD Webcam \"C270\" (/dev/video3)");
  EXPECT_EQ(Text(device["path"]), "/dev/video3");
  EXPECT_EQ(Text(device["card"]), "HD Webcam \"C270\"");
  EXPECT_EQ(Text(device["driver"]), "uvcvideo");
  EXPECT_EQ(Text(device["bus"]), "usb-0000:00:14.0-1");
  EXPECT_EQ(Text(device["by_id"]), "/dev/v4l/by-id/usb-046d_HD_Webcam_C270_8F3A1B2C-video-index0");
  EXPECT_EQ(Text(device["serial"]), "8F3A1B2C");
  // A device without a by-id link or a serial number (vivid, say) has null there.
  CaptureDeviceInfo plain = Webcam();
  plain.byIdName.clear();
  plain.serial.clear();
  const QJsonObject bare = ReadBack(MeasureReportJson(DeviceStatistics{}, 0, plain))["device"].toObject();
  EXPECT_TRUE(bare["by_id"].isNull());
  EXPECT_TRUE(bare["serial"].isNull());
  EXPECT_EQ(Text(bare["name"]), "HD Webcam \"C270\" (/dev/video3)") << "the display name without a driver's";
}

TEST(MeasureJson, NothingMeasuredHasNoFormatsAndNullRates) {
  const QJsonObject r = ReadBack(MeasureReportJson(DeviceStatistics{}, 0, Webcam()));
  EXPECT_EQ(Text(r["state"]), "none");
  EXPECT_EQ(r["frames"].toInt(-1), 0);
  EXPECT_TRUE(r["formats"].isArray());
  EXPECT_TRUE(r["formats"].toArray().isEmpty());
  EXPECT_TRUE(r["fps"].isNull());
  EXPECT_TRUE(r["drop_share"].isNull());
}

// A network source's receiver figures: every key its header lists, each with its value; the
// RTP counts and the packet jitter null for a stream that is no RTP, the latencies null when the
// pipeline gave none. A camera that is no network source has no "network" at all.
TEST(MeasureJson, NetworkFiguresWithNullWhereTheReceiverGaveNone) {
  EXPECT_FALSE(ReadBack(MeasureReportJson(TwoFormats(), 5, Webcam())).contains("network"));

  cameras::statistics::NetworkStatistics rtp;
  rtp.transport = "UDP";
  rtp.bytes = 5'000'000'000;  // more than 32 bits hold
  rtp.bitrateKbps = 2048.5;
  rtp.meanBitrateKbps = 1999.25;
  rtp.haveLatency = true;
  rtp.latencyMs = 212.5;
  rtp.bufferLatencyMs = 200;
  rtp.haveRtp = true;
  rtp.packetsReceived = 4000;
  rtp.packetsLost = 100;
  rtp.packetsLate = 7;
  rtp.packetsDuplicate = 3;
  rtp.packetJitterMs = 1.75;
  DeviceStatistics stats = TwoFormats();
  stats.network = rtp;
  const QJsonObject n = ReadBack(MeasureReportJson(stats, 5, Webcam()))["network"].toObject();
  EXPECT_EQ(n.keys(), (QStringList{"bitrate_kbps", "bytes", "jitter_buffer_ms", "latency_ms", "mean_bitrate_kbps",
                                   "packet_jitter_ms", "packets_duplicate", "packets_late", "packets_lost",
                                   "packets_received", "transport"}));
  EXPECT_EQ(Text(n["transport"]), "UDP");
  EXPECT_EQ(n["bytes"].toInteger(), 5'000'000'000);
  EXPECT_EQ(n["bitrate_kbps"].toDouble(), 2048.5);
  EXPECT_EQ(n["mean_bitrate_kbps"].toDouble(), 1999.25);
  EXPECT_EQ(n["latency_ms"].toDouble(), 212.5);
  EXPECT_EQ(n["jitter_buffer_ms"].toDouble(-1), 200);
  EXPECT_EQ(n["packets_received"].toInt(), 4000);
  EXPECT_EQ(n["packets_lost"].toInt(), 100);
  EXPECT_EQ(n["packets_late"].toInt(), 7);
  EXPECT_EQ(n["packets_duplicate"].toInt(), 3);
  EXPECT_EQ(n["packet_jitter_ms"].toDouble(), 1.75);

  // MJPEG over HTTP: no RTP, no jitter buffer, and a pipeline that did not answer its latency.
  cameras::statistics::NetworkStatistics http;
  http.transport = "HTTP";
  http.bytes = 1234;
  http.bufferLatencyMs = -1;
  stats.network = http;
  const QJsonObject h = ReadBack(MeasureReportJson(stats, 5, Webcam()))["network"].toObject();
  EXPECT_EQ(h.size(), n.size());
  EXPECT_EQ(Text(h["transport"]), "HTTP");
  EXPECT_EQ(h["bytes"].toInt(), 1234);
  for (const char* none : {"latency_ms", "jitter_buffer_ms", "packets_received", "packets_lost", "packets_late",
                           "packets_duplicate", "packet_jitter_ms"}) {
    EXPECT_TRUE(h[none].isNull()) << none;
  }
  // A jitter buffer of no latency is one all the same; an unknown transport is null.
  http.bufferLatencyMs = 0;
  http.transport.clear();
  stats.network = http;
  const QJsonObject z = ReadBack(MeasureReportJson(stats, 5, Webcam()))["network"].toObject();
  EXPECT_EQ(z["jitter_buffer_ms"].toDouble(-1), 0);
  EXPECT_TRUE(z["transport"].isNull());
}

TEST(MeasureJson, ErrorObjectHasTheStateTheMessageAndWhatIsKnownOfTheDevice) {
  const CaptureDeviceInfo webcam = Webcam();
  const QJsonObject known =
      ReadBack(MeasureErrorJson("--measure: cannot open the capture device /dev/video3", &webcam));
  EXPECT_EQ(known["schema"].toInt(), 1);
  EXPECT_EQ(Text(known["state"]), "error");
  EXPECT_EQ(Text(known["message"]), "--measure: cannot open the capture device /dev/video3");
  EXPECT_EQ(Text(known["device"]["serial"]), "8F3A1B2C");
  const QJsonObject unknown = ReadBack(MeasureErrorJson("no capture device found", nullptr));
  EXPECT_TRUE(unknown["device"].isNull());
  EXPECT_EQ(Text(unknown["state"]), "error");
}

}  // namespace
